vs_5_0
dcl_globalFlags refactoringAllowed
dcl_constantBuffer cb0[5], immediateIndexed
dcl_resource_structured t0, 80
dcl_input_sgv v0.x, vertex_id
dcl_input_sgv v1.x, instance_id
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
dcl_temps 25
iadd r0.x, v1.x, cb0[0].z
ld_structured r1.xyzw, r0.x, l(0), t0.xyzw
ld_structured r2.xyzw, r0.x, l(16), t0.xyzw
ld_structured r3.xyzw, r0.x, l(32), t0.xyzw
ld_structured r4.xyzw, r0.x, l(48), t0.xyzw
ld_structured r5.xyzw, r0.x, l(64), t0.xyzw
ushr r0.xy, l(50, 44, 0, 0), v0.x
and r0.xy, r0.xyxx, l(1, 1, 0, 0)
utof r6.xy, r0.xyxx
mov o1.xyzw, l(0.00000000e+00, 0.00000000e+00, 0.00000000e+00, 0.00000000e+00)
mov o2.xyzw, l(0.00000000e+00, 0.00000000e+00, 0.00000000e+00, 0.00000000e+00)
mov o3.xyzw, l(0.00000000e+00, 0.00000000e+00, 0.00000000e+00, 0.00000000e+00)
mov o4.xyzw, l(0.00000000e+00, 0.00000000e+00, 0.00000000e+00, 0.00000000e+00)
mov o5.xyz, l(0.00000000e+00, 0.00000000e+00, 0.00000000e+00, 0.00000000e+00)
mov o6.x, l(0.00000000e+00)
lt r7.z, l(5.00000000e-01), r3.w
if_nz r7.z
    round_ne r8.x, r3.w
    ftou r8.x, r8.x
    iadd r8.y, r8.x, l(-1)
    and r8.z, r8.y, l(7)
    and r8.w, r8.y, l(16)
    add r9.xy, r1.zwzz, -r1.xyxx
    add r9.zw, r3.xxxz, -r1.xxxy
    mul r10.x, r9.x, r9.w
    mul r10.y, r9.y, r9.z
    add r10.x, r10.x, -r10.y
    dp2 r10.y, r9.xyyy, r9.xyyy
    dp2 r10.z, r9.zwww, r9.zwww
    add r11.xy, r3.xzxx, -r1.zwzz
    dp2 r10.w, r11.xyyy, r11.xyyy
    max r10.y, r10.y, r10.z
    max r10.y, r10.y, r10.w
    lt r12.xyzw, |r1.xyzw|, l(inf, inf, inf, inf)
    and r12.x, r12.x, r12.y
    and r12.x, r12.x, r12.z
    and r12.x, r12.x, r12.w
    lt r12.yz, |r3.xxzx|, l(inf, inf, inf, inf)
    lt r12.w, |r10.x|, l(inf)
    and r12.x, r12.x, r12.y
    and r12.x, r12.x, r12.z
    and r12.x, r12.x, r12.w
    lt r12.y, r10.y, l(inf)
    ge r12.z, |r10.x|, l(9.99999994e-09)
    and r12.x, r12.x, r12.y
    and r12.x, r12.x, r12.z
    ine r13.x, r8.z, l(7)
    or r13.x, r13.x, r8.w
    mul r13.y, r10.y, l(1.25000000e-01)
    lt r13.y, |r10.x|, r13.y
    or r13.x, r13.x, r13.y
    mul r14.x, cb0[4].x, l(5.00000000e-01)
    lt r14.y, l(0.00000000e+00), r10.x
    movc r14.y, r14.y, l(1.00000000e+00), l(-1.00000000e+00)
    if_nz r13.x
        min r15.xy, r1.xyxx, r1.zwzz
        min r15.xy, r15.xyxx, r3.xzxx
        max r15.zw, r1.xxxy, r1.zzzw
        max r15.zw, r15.zzzw, r3.xxxz
        add r15.xy, r15.xyxx, -r14.x
        add r15.zw, r15.zzzw, r14.x
        movc r7.xy, r0.xyxx, r15.zwzz, r15.xyxx
        iadd o6.x, r8.x, l(256)
    else
        ult r16.x, v0.x, l(3)
        movc r16.x, r16.x, v0.x, l(0.00000000e+00)
        ieq r16.y, r16.x, l(1)
        ieq r16.z, r16.x, l(2)
        movc r17.xy, r16.y, r1.zwzz, r1.xyxx
        movc r17.xy, r16.z, r3.xzxx, r17.xyxx
        movc r17.zw, r16.y, r1.xxxy, r3.xxxz
        movc r17.zw, r16.z, r1.zzzw, r17.zzzw
        movc r18.xy, r16.y, r3.xzxx, r1.zwzz
        movc r18.xy, r16.z, r1.xyxx, r18.xyxx
        add r19.xy, r17.xyxx, -r17.zwzz
        add r19.zw, r18.xxxy, -r17.xxxy
        dp2 r20.x, r19.xyyy, r19.xyyy
        sqrt r20.x, r20.x
        div r19.xy, r19.xyxx, r20.x
        dp2 r20.y, r19.zwww, r19.zwww
        sqrt r20.y, r20.y
        div r19.zw, r19.zzzw, r20.y
        mul r21.xy, r19.yxyy, r14.y
        mov r21.y, -r21.y
        mul r21.zw, r19.wwwz, r14.y
        mov r21.w, -r21.w
        mul r20.x, r21.x, r21.w
        mul r20.y, r21.y, r21.z
        add r20.x, r20.x, -r20.y
        add r20.z, r21.w, -r21.y
        add r20.w, r21.x, -r21.z
        div r20.y, r14.x, r20.x
        mul r20.zw, r20.zzzw, r20.y
        lt r20.x, |r20.x|, l(9.99999997e-07)
        movc r20.zw, r20.x, l(0.00000000e+00, 0.00000000e+00, 0.00000000e+00, 0.00000000e+00), r20.zzzw
        add r7.xy, r17.xyxx, r20.zwzz
        mov o6.x, r8.x
    endif
    movc r7.xy, r12.x, r7.xyxx, l(0.00000000e+00, 0.00000000e+00, 0.00000000e+00, 0.00000000e+00)
    mov o4.xyzw, r1.xyzw
    mov o5.xy, r3.xzxx
    if_nz r8.w
        mov o1.xyzw, r2.xyzw
        mov o2.xyzw, r4.xyzw
        mov o3.zw, r5.xxxy
        mov o5.z, r5.z
    else
        add r22.xy, r7.xyxx, -r1.xyxx
        mul r22.z, r22.x, r9.w
        mul r22.w, r22.y, r9.z
        add r22.z, r22.z, -r22.w
        div r22.z, r22.z, r10.x
        mul r23.x, r9.x, r22.y
        mul r23.y, r9.y, r22.x
        add r23.x, r23.x, -r23.y
        div r23.x, r23.x, r10.x
        add r23.y, l(1.00000000e+00), -r22.z
        add r23.y, r23.y, -r23.x
        mul r24.xyzw, r2.xyzw, r23.y
        mad r24.xyzw, r4.xyzw, r22.z, r24.xyzw
        mad o1.xyzw, r5.xyzw, r23.x, r24.xyzw
    endif
else
    lt r8.x, l(0.00000000e+00), r3.z
    if_nz r8.x
        max r8.y, r4.z, l(0.00000000e+00)
        add r8.y, r8.y, r3.z
        max r8.z, |r4.x|, |r4.y|
        add r8.y, r8.y, r8.z
        add r9.xy, r1.xyxx, -r8.y
        add r9.zw, r1.xxxy, r1.zzzw
        add r9.zw, r9.zzzw, r8.y
        movc r7.xy, r0.xyxx, r9.zwzz, r9.xyxx
        add o2.xy, r7.xyxx, -r1.xyxx
        mov o2.zw, r1.zzzw
        mov o5.z, r3.x
        mov o1.xyzw, r2.xyzw
        mov o4.xyz, r4.xyzx
        mov o4.w, r3.z
    else
        add r9.xy, r1.xyxx, r1.zwzz
        movc r7.xy, r0.xyxx, r9.xyxx, r1.xyxx
        mul o2.xy, r6.xyxx, r1.zwzz
        mov o2.zw, r1.zzzw
        mov o5.z, r3.x
        mov o1.xyzw, r2.xyzw
    endif
endif
mul r7.xy, r7.xyxx, l(2.00000000e+00, -2.00000000e+00, 0.00000000e+00, 0.00000000e+00)
div r7.xy, r7.xyxx, cb0[0].xyxx
add o0.xy, r7.xyxx, l(-1.00000000e+00, 1.00000000e+00, 0.00000000e+00, 0.00000000e+00)
mov o0.zw, l(0.00000000e+00, 0.00000000e+00, 0.00000000e+00, 1.00000000e+00)
ret
