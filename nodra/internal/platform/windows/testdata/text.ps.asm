ps_5_0
dcl_globalFlags refactoringAllowed
dcl_constantBuffer cb0[5], immediateIndexed
dcl_sampler s0
dcl_resource_texture2d(float,float,float,float) t1
dcl_input_ps linear v2.xy
dcl_input_ps linear v2.zw
dcl_input_ps linear v3.xy
dcl_input_ps linear v5.z
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_temps 3
min r0.x, v2.z, v2.w
mul r0.x, r0.x, l(5.00000000e-01)
min r0.x, r0.x, v5.z
mul r1.xy, v2.zwzz, l(5.00000000e-01)
add r2.xy, v2.xyxx, -r1.xyxx
add r2.xy, |r2.xyxx|, -r1.xyxx
add r2.xy, r2.xyxx, r0.x
max r1.x, r2.x, r2.y
min r1.x, r1.x, l(0.00000000e+00)
max r2.xy, r2.xyxx, l(0.00000000e+00)
dp2 r1.y, r2.xyyy, r2.xyyy
sqrt r1.y, r1.y
add r1.x, r1.x, r1.y
add r0.y, r1.x, -r0.x
div r0.y, r0.y, cb0[4].x
add_sat r0.y, -r0.y, l(5.00000000e-01)
eq r0.z, r0.x, l(0.00000000e+00)
movc r0.y, r0.z, l(1.00000000e+00), r0.y
add_sat r0.z, -cb0[3].w, l(1.00000000e+00)
mul r0.y, r0.y, r0.z
sample r1.xyzw, v3.xyyy, t1.xyzw, s0
ine r0.z, cb0[0].w, l(0)
if_nz r0.z
    mul r0.y, r0.y, cb0[2].w
    mul r1.xyzw, r1.xyzw, r0.y
    mul o0.xyz, cb0[2].xyzx, r1.xyzx
    mov o0.w, r1.w
    mov o1.xyzw, r1.xyzw
else
    mul o0.xyzw, r1.xyzw, r0.y
    mul o1.xyzw, r1.w, r0.y
endif
ret
