# Start of ROUTE.COM: runs the cases and stops where the bed ends its run.
        .code16
        .arch   i186
        .section .text.start, "ax"
        .globl  _start, route_done
_start: call    route_main
route_done:
        hlt

# string_view's range check; the cases never fail it, the bed would stop here with a wrong count.
        .section .text._ZSt24__throw_out_of_range_fmtPKcz, "ax"
        .globl  _ZSt24__throw_out_of_range_fmtPKcz
_ZSt24__throw_out_of_range_fmtPKcz:
        hlt

        .section .note.GNU-stack, "", @progbits
