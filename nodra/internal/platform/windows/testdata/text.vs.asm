vs_5_0
dcl_globalFlags refactoringAllowed
dcl_constantBuffer cb0[4], immediateIndexed
dcl_input_sgv v0.x, vertex_id
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xy
dcl_output o2.zw
dcl_output o3.xy
dcl_output o3.zw
dcl_output o4.xy
dcl_output o4.zw
dcl_output o5.xy
dcl_output o5.z
dcl_output o6.x
dcl_temps 3
ushr r0.xy, l(50, 44, 0, 0), v0.x
and r0.xy, r0.xyxx, l(1, 1, 0, 0)
utof r1.xy, r0.xyxx
mov o1.xyzw, l(0.00000000e+00, 0.00000000e+00, 0.00000000e+00, 0.00000000e+00)
mov o2.xyzw, l(0.00000000e+00, 0.00000000e+00, 0.00000000e+00, 0.00000000e+00)
mov o3.xyzw, l(0.00000000e+00, 0.00000000e+00, 0.00000000e+00, 0.00000000e+00)
mov o4.xyzw, l(0.00000000e+00, 0.00000000e+00, 0.00000000e+00, 0.00000000e+00)
mov o5.xyz, l(0.00000000e+00, 0.00000000e+00, 0.00000000e+00, 0.00000000e+00)
mov o6.x, l(0.00000000e+00)
add r2.xy, cb0[1].xyxx, cb0[1].zwzz
movc r2.xy, r0.xyxx, r2.xyxx, cb0[1].xyxx
mul o2.xy, r1.xyxx, cb0[1].zwzz
mov o2.zw, cb0[3].xxxy
mov o5.z, cb0[3].z
mov o3.xy, r1.xyxx
mul r2.xy, r2.xyxx, l(2.00000000e+00, -2.00000000e+00, 0.00000000e+00, 0.00000000e+00)
div r2.xy, r2.xyxx, cb0[0].xyxx
add o0.xy, r2.xyxx, l(-1.00000000e+00, 1.00000000e+00, 0.00000000e+00, 0.00000000e+00)
mov o0.zw, l(0.00000000e+00, 0.00000000e+00, 0.00000000e+00, 1.00000000e+00)
ret
