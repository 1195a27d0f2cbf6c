ps_5_0
dcl_globalFlags refactoringAllowed
dcl_constantBuffer cb0[5], immediateIndexed
dcl_input_ps_siv linear noperspective v0.xy, position
dcl_input_ps linear v1.xyzw
dcl_input_ps linear v2.xy
dcl_input_ps linear v2.zw
dcl_input_ps linear v3.zw
dcl_input_ps linear v4.xy
dcl_input_ps linear v4.zw
dcl_input_ps linear v5.xy
dcl_input_ps linear v5.z
dcl_input_ps constant v6.x
dcl_output o0.xyzw
dcl_temps 20
deriv_rtx_coarse r0.x, v2.x
deriv_rty_coarse r0.y, v2.x
add r0.x, |r0.x|, |r0.y|
max r0.x, r0.x, l(9.99999975e-05)
if_nz v6.x
    mul r1.xy, v0.xyxx, cb0[4].x
    mul r1.z, cb0[4].x, l(5.00000000e-01)
    min r2.xy, v4.xyxx, v4.zwzz
    min r2.xy, r2.xyxx, v5.xyxx
    max r2.zw, v4.xxxy, v4.zzzw
    max r2.zw, r2.zzzw, v5.xxxy
    add r2.xy, r2.xyxx, -r1.z
    add r2.zw, r2.zzzw, r1.z
    ge r3.xy, r1.xyxx, r2.xyxx
    ge r3.zw, r2.zzzw, r1.xxxy
    and r3.x, r3.x, r3.y
    and r3.x, r3.x, r3.z
    and r3.x, r3.x, r3.w
    uge r3.y, v6.x, l(256)
    and r3.z, v6.x, l(255)
    iadd r3.z, r3.z, l(-1)
    and r3.w, r3.z, l(16)
    add r4.xy, v4.zwzz, -v4.xyxx
    add r4.zw, v5.xxxy, -v4.xxxy
    mul r5.x, r4.x, r4.w
    mul r5.y, r4.y, r4.z
    add r5.x, r5.x, -r5.y
    lt r5.x, l(0.00000000e+00), r5.x
    movc r5.x, r5.x, l(1.00000000e+00), l(-1.00000000e+00)
    if_nz r3.y
        div r7.xy, v4.xyxx, cb0[4].x
        div r7.zw, v4.zzzw, cb0[4].x
        lt r6.y, r7.z, r7.x
        eq r6.z, r7.z, r7.x
        lt r6.w, r7.w, r7.y
        and r6.z, r6.z, r6.w
        or r6.y, r6.y, r6.z
        movc r8.xy, r6.y, r7.zwzz, r7.xyxx
        movc r8.zw, r6.y, r7.xxxy, r7.zzzw
        add r8.zw, r8.zzzw, -r8.xxxy
        movc r6.z, r6.y, -r5.x, r5.x
        mul r8.zw, r8.zzzw, r6.z
        add r9.xy, v0.xyxx, -r8.xyxx
        mul r9.z, r8.z, r9.y
        mul r9.w, r8.w, r9.x
        add r9.z, r9.z, -r9.w
        lt r10.x, l(0.00000000e+00), r9.z
        eq r10.y, r9.z, l(0.00000000e+00)
        lt r10.z, r8.w, l(0.00000000e+00)
        eq r10.w, r8.w, l(0.00000000e+00)
        lt r11.x, l(0.00000000e+00), r8.z
        and r10.w, r10.w, r11.x
        or r10.z, r10.z, r10.w
        and r10.y, r10.y, r10.z
        or r10.x, r10.x, r10.y
        and r6.x, r3.z, l(1)
        movc r10.x, r6.x, l(-nan(ind)), r10.x
        and r3.x, r3.x, r10.x
        div r7.xy, v4.zwzz, cb0[4].x
        div r7.zw, v5.xxxy, cb0[4].x
        lt r6.y, r7.z, r7.x
        eq r6.z, r7.z, r7.x
        lt r6.w, r7.w, r7.y
        and r6.z, r6.z, r6.w
        or r6.y, r6.y, r6.z
        movc r8.xy, r6.y, r7.zwzz, r7.xyxx
        movc r8.zw, r6.y, r7.xxxy, r7.zzzw
        add r8.zw, r8.zzzw, -r8.xxxy
        movc r6.z, r6.y, -r5.x, r5.x
        mul r8.zw, r8.zzzw, r6.z
        add r9.xy, v0.xyxx, -r8.xyxx
        mul r9.z, r8.z, r9.y
        mul r9.w, r8.w, r9.x
        add r9.z, r9.z, -r9.w
        lt r10.x, l(0.00000000e+00), r9.z
        eq r10.y, r9.z, l(0.00000000e+00)
        lt r10.z, r8.w, l(0.00000000e+00)
        eq r10.w, r8.w, l(0.00000000e+00)
        lt r11.x, l(0.00000000e+00), r8.z
        and r10.w, r10.w, r11.x
        or r10.z, r10.z, r10.w
        and r10.y, r10.y, r10.z
        or r10.x, r10.x, r10.y
        and r6.x, r3.z, l(2)
        movc r10.x, r6.x, l(-nan(ind)), r10.x
        and r3.x, r3.x, r10.x
        div r7.xy, v5.xyxx, cb0[4].x
        div r7.zw, v4.xxxy, cb0[4].x
        lt r6.y, r7.z, r7.x
        eq r6.z, r7.z, r7.x
        lt r6.w, r7.w, r7.y
        and r6.z, r6.z, r6.w
        or r6.y, r6.y, r6.z
        movc r8.xy, r6.y, r7.zwzz, r7.xyxx
        movc r8.zw, r6.y, r7.xxxy, r7.zzzw
        add r8.zw, r8.zzzw, -r8.xxxy
        movc r6.z, r6.y, -r5.x, r5.x
        mul r8.zw, r8.zzzw, r6.z
        add r9.xy, v0.xyxx, -r8.xyxx
        mul r9.z, r8.z, r9.y
        mul r9.w, r8.w, r9.x
        add r9.z, r9.z, -r9.w
        lt r10.x, l(0.00000000e+00), r9.z
        eq r10.y, r9.z, l(0.00000000e+00)
        lt r10.z, r8.w, l(0.00000000e+00)
        eq r10.w, r8.w, l(0.00000000e+00)
        lt r11.x, l(0.00000000e+00), r8.z
        and r10.w, r10.w, r11.x
        or r10.z, r10.z, r10.w
        and r10.y, r10.y, r10.z
        or r10.x, r10.x, r10.y
        and r6.x, r3.z, l(4)
        movc r10.x, r6.x, l(-nan(ind)), r10.x
        and r3.x, r3.x, r10.x
    endif
    movc r12.xyzw, r3.w, v2.xyzw, v4.xyzw
    movc r13.xy, r3.w, v3.zwzz, v5.xyxx
    ftou r13.z, v5.z
    movc r13.z, r3.w, r13.z, r3.z
    add r14.xy, r12.zwzz, -r12.xyxx
    add r14.zw, r13.xxxy, -r12.xxxy
    mul r13.w, r14.x, r14.w
    mul r14.x, r14.y, r14.z
    add r13.w, r13.w, -r14.x
    lt r13.w, l(0.00000000e+00), r13.w
    movc r13.w, r13.w, l(1.00000000e+00), l(-1.00000000e+00)
    mov r15.x, l(inf)
    add r7.xy, r12.zwzz, -r12.xyxx
    add r8.xy, r1.xyxx, -r12.xyxx
    mul r8.z, r7.x, r8.y
    mul r8.w, r7.y, r8.x
    add r8.z, r8.z, -r8.w
    dp2 r8.w, r7.xyyy, r7.xyyy
    sqrt r8.w, r8.w
    div r8.z, r8.z, r8.w
    mul r15.y, r8.z, r13.w
    min r15.y, r15.x, r15.y
    and r6.x, r13.z, l(1)
    movc r15.x, r6.x, r15.y, r15.x
    add r7.xy, r13.xyxx, -r12.zwzz
    add r8.xy, r1.xyxx, -r12.zwzz
    mul r8.z, r7.x, r8.y
    mul r8.w, r7.y, r8.x
    add r8.z, r8.z, -r8.w
    dp2 r8.w, r7.xyyy, r7.xyyy
    sqrt r8.w, r8.w
    div r8.z, r8.z, r8.w
    mul r15.y, r8.z, r13.w
    min r15.y, r15.x, r15.y
    and r6.x, r13.z, l(2)
    movc r15.x, r6.x, r15.y, r15.x
    add r7.xy, r12.xyxx, -r13.xyxx
    add r8.xy, r1.xyxx, -r13.xyxx
    mul r8.z, r7.x, r8.y
    mul r8.w, r7.y, r8.x
    add r8.z, r8.z, -r8.w
    dp2 r8.w, r7.xyyy, r7.xyyy
    sqrt r8.w, r8.w
    div r8.z, r8.z, r8.w
    mul r15.y, r8.z, r13.w
    min r15.y, r15.x, r15.y
    and r6.x, r13.z, l(4)
    movc r15.x, r6.x, r15.y, r15.x
    and r6.y, r13.z, l(1)
    movc r16.xy, r6.y, r12.xyxx, r13.xyxx
    movc r16.zw, r6.y, r12.zzzw, r12.xxxy
    movc r17.xy, r6.y, r13.xyxx, r12.zwzz
    add r7.xy, r16.zwzz, -r16.xyxx
    add r17.zw, r17.xxxy, r7.xxxy
    add r7.xy, r17.zwzz, -r17.xyxx
    add r8.xy, r1.xyxx, -r17.xyxx
    mul r8.z, r7.x, r8.y
    mul r8.w, r7.y, r8.x
    add r8.z, r8.z, -r8.w
    dp2 r8.w, r7.xyyy, r7.xyyy
    sqrt r8.w, r8.w
    div r8.z, r8.z, r8.w
    mul r15.y, r8.z, r13.w
    mov r15.y, -r15.y
    min r15.y, r15.x, r15.y
    and r6.x, r13.z, l(8)
    movc r15.x, r6.x, r15.y, r15.x
    mov r18.x, l(inf)
    add r7.xy, v4.zwzz, -v4.xyxx
    add r8.xy, r1.xyxx, -v4.xyxx
    dp2 r8.z, r8.xyyy, r7.xyyy
    dp2 r8.w, r7.xyyy, r7.xyyy
    div_sat r8.z, r8.z, r8.w
    mad r8.xy, -r7.xyxx, r8.z, r8.xyxx
    dp2 r8.z, r8.xyyy, r8.xyyy
    sqrt r8.z, r8.z
    mov r18.y, r8.z
    min r18.y, r18.x, r18.y
    and r6.x, r3.z, l(1)
    movc r18.x, r6.x, r18.y, r18.x
    add r7.xy, v5.xyxx, -v4.zwzz
    add r8.xy, r1.xyxx, -v4.zwzz
    dp2 r8.z, r8.xyyy, r7.xyyy
    dp2 r8.w, r7.xyyy, r7.xyyy
    div_sat r8.z, r8.z, r8.w
    mad r8.xy, -r7.xyxx, r8.z, r8.xyxx
    dp2 r8.z, r8.xyyy, r8.xyyy
    sqrt r8.z, r8.z
    mov r18.y, r8.z
    min r18.y, r18.x, r18.y
    and r6.x, r3.z, l(2)
    movc r18.x, r6.x, r18.y, r18.x
    add r7.xy, v4.xyxx, -v5.xyxx
    add r8.xy, r1.xyxx, -v5.xyxx
    dp2 r8.z, r8.xyyy, r7.xyyy
    dp2 r8.w, r7.xyyy, r7.xyyy
    div_sat r8.z, r8.z, r8.w
    mad r8.xy, -r7.xyxx, r8.z, r8.xyxx
    dp2 r8.z, r8.xyyy, r8.xyyy
    sqrt r8.z, r8.z
    mov r18.y, r8.z
    min r18.y, r18.x, r18.y
    and r6.x, r3.z, l(4)
    movc r18.x, r6.x, r18.y, r18.x
    add r7.xy, r16.zwzz, -r16.xyxx
    add r8.xy, r1.xyxx, -r17.xyxx
    dp2 r8.z, r8.xyyy, r7.xyyy
    dp2 r8.w, r7.xyyy, r7.xyyy
    div_sat r8.z, r8.z, r8.w
    mad r8.xy, -r7.xyxx, r8.z, r8.xyxx
    dp2 r8.z, r8.xyyy, r8.xyyy
    sqrt r8.z, r8.z
    mov r18.y, r8.z
    min r18.y, r18.x, r18.y
    and r6.x, r3.z, l(8)
    movc r6.x, r3.w, l(0.00000000e+00), r6.x
    movc r18.x, r6.x, r18.y, r18.x
    lt r6.x, r15.x, l(0.00000000e+00)
    lt r6.y, r18.x, l(inf)
    and r6.x, r6.x, r6.y
    movc r15.x, r6.x, -r18.x, r15.x
    div r15.y, r15.x, cb0[4].x
    add_sat r15.y, r15.y, l(5.00000000e-01)
    and r6.x, r13.z, l(7)
    movc r15.y, r6.x, r15.y, l(1.00000000e+00)
    movc r15.y, r3.x, r15.y, l(0.00000000e+00)
    mov_sat r19.xyzw, v1.xyzw
    mul r15.x, r19.w, r15.y
    mul o0.xyz, r19.xyzx, r15.x
    mov o0.w, r15.x
else
    min r0.z, v2.z, v2.w
    mul r0.z, r0.z, l(5.00000000e-01)
    min r0.z, r0.z, v5.z
    lt r0.y, l(0.00000000e+00), v4.w
    if_nz r0.y
        mad r1.xy, v2.zwzz, l(5.00000000e-01), v4.z
        max r1.xy, r1.xyxx, l(0.00000000e+00)
        add r1.z, v5.z, v4.z
        max r1.z, r1.z, l(0.00000000e+00)
        min r1.w, r1.x, r1.y
        min r1.z, r1.w, r1.z
        lt r1.w, l(0.00000000e+00), v5.z
        and r1.z, r1.z, r1.w
        mad r2.xy, v2.zwzz, l(-5.00000000e-01), v2.xyxx
        add r2.xy, r2.xyxx, -v4.xyxx
        add r2.xy, |r2.xyxx|, -r1.xyxx
        add r2.xy, r2.xyxx, r1.z
        max r2.z, r2.x, r2.y
        min r2.z, r2.z, l(0.00000000e+00)
        max r2.xy, r2.xyxx, l(0.00000000e+00)
        dp2 r2.x, r2.xyyy, r2.xyyy
        sqrt r2.x, r2.x
        add r2.x, r2.x, r2.z
        add r2.x, r2.x, -r1.z
        add r2.y, v4.w, v4.w
        div r2.x, r2.x, r2.y
        add_sat r2.x, -r2.x, l(5.00000000e-01)
        mad r2.z, r2.x, l(-2.00000000e+00), l(3.00000000e+00)
        mul r2.y, r2.x, r2.x
        mul r2.y, r2.y, r2.z
        mul r4.xy, v2.zwzz, l(5.00000000e-01)
        add r5.xy, v2.xyxx, -r4.xyxx
        add r5.xy, |r5.xyxx|, -r4.xyxx
        add r5.xy, r5.xyxx, r0.z
        max r4.x, r5.x, r5.y
        min r4.x, r4.x, l(0.00000000e+00)
        max r5.xy, r5.xyxx, l(0.00000000e+00)
        dp2 r4.y, r5.xyyy, r5.xyyy
        sqrt r4.y, r4.y
        add r4.x, r4.x, r4.y
        add r3.x, r4.x, -r0.z
        div r3.x, r3.x, r0.x
        add_sat r3.x, -r3.x, l(5.00000000e-01)
        add r3.x, -r3.x, l(1.00000000e+00)
        mul r2.y, r2.y, r3.x
        mul r2.y, r2.y, v1.w
        mul o0.xyz, v1.xyzx, r2.y
        mov o0.w, r2.y
    else
        mul r2.xy, v2.zwzz, l(5.00000000e-01)
        add r3.xy, v2.xyxx, -r2.xyxx
        add r3.xy, |r3.xyxx|, -r2.xyxx
        add r3.xy, r3.xyxx, r0.z
        max r2.x, r3.x, r3.y
        min r2.x, r2.x, l(0.00000000e+00)
        max r3.xy, r3.xyxx, l(0.00000000e+00)
        dp2 r2.y, r3.xyyy, r3.xyyy
        sqrt r2.y, r2.y
        add r2.x, r2.x, r2.y
        add r1.x, r2.x, -r0.z
        div r1.x, r1.x, r0.x
        add_sat r1.x, -r1.x, l(5.00000000e-01)
        eq r1.y, r0.z, l(0.00000000e+00)
        movc r1.x, r1.y, l(1.00000000e+00), r1.x
        mul r1.x, v1.w, r1.x
        mul o0.xyz, v1.xyzx, r1.x
        mov o0.w, r1.x
    endif
endif
ret
