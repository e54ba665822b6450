// The load configuration: what the Windows loader reads from hi.exe before the entry runs. The
// link finds it by name (_load_config_used) and points the PE header at it.
// - SecurityCookie names the stack protector's guard. Holding the platform's default value, it is
//   replaced by the loader with a new random one in every process.
// - The Control Flow Guard fields name the tables that lld writes for -mguard=cf (the __guard_*
//   symbols it defines) and the check and dispatch pointers of this CPU's control_flow_guard.S,
//   which the loader aims at its own checks where it enforces the guard.
// Laid out as the PE format defines it, to the end of its current fields, the same on every CPU
// but for the width of an address.

#if __SIZEOF_POINTER__ == 8
#define ADDRESS .quad
#define ADDRESS_ALIGNMENT 3
#else
#define ADDRESS .long
#define ADDRESS_ALIGNMENT 2
#endif
// C names as the CPU's assembler sees them: with a leading underscore on 32-bit x86.
#define JOIN2(prefix, name) prefix##name
#define JOIN(prefix, name) JOIN2(prefix, name)
#define C_NAME(name) JOIN(__USER_LABEL_PREFIX__, name)

    .section .rdata,"dr"
    .globl C_NAME(_load_config_used)
    .p2align ADDRESS_ALIGNMENT
C_NAME(_load_config_used):
    .long load_config_end - C_NAME(_load_config_used)  // Size
    .long 0                                 // TimeDateStamp
    .short 0, 0                             // MajorVersion, MinorVersion
    .long 0, 0, 0                           // GlobalFlagsClear, GlobalFlagsSet, CriticalSectionDefaultTimeout
    ADDRESS 0, 0, 0, 0, 0, 0                // DeCommitFreeBlockThreshold .. ProcessAffinityMask
    .long 0                                 // ProcessHeapFlags
    .short 0, 0                             // CSDVersion, DependentLoadFlags
    ADDRESS 0                               // EditList
    ADDRESS C_NAME(__stack_chk_guard)       // SecurityCookie
    ADDRESS 0, 0                            // SEHandlerTable, SEHandlerCount
    ADDRESS C_NAME(__guard_check_icall_fptr)     // GuardCFCheckFunctionPointer
    ADDRESS C_NAME(__guard_dispatch_icall_fptr)  // GuardCFDispatchFunctionPointer
    ADDRESS C_NAME(__guard_fids_table)      // GuardCFFunctionTable
    ADDRESS C_NAME(__guard_fids_count)      // GuardCFFunctionCount
    .long C_NAME(__guard_flags)             // GuardFlags
    .short 0, 0                             // CodeIntegrity: Flags, Catalog
    .long 0, 0                              //   CatalogOffset, Reserved
    ADDRESS C_NAME(__guard_iat_table)       // GuardAddressTakenIatEntryTable
    ADDRESS C_NAME(__guard_iat_count)       // GuardAddressTakenIatEntryCount
    ADDRESS C_NAME(__guard_longjmp_table)   // GuardLongJumpTargetTable
    ADDRESS C_NAME(__guard_longjmp_count)   // GuardLongJumpTargetCount
    ADDRESS 0, 0, 0, 0                      // DynamicValueRelocTable, CHPEMetadataPointer,
                                            // GuardRFFailureRoutine(FunctionPointer)
    .long 0                                 // DynamicValueRelocTableOffset
    .short 0, 0                             // DynamicValueRelocTableSection, Reserved2
    ADDRESS 0                               // GuardRFVerifyStackPointerFunctionPointer
    .long 0, 0                              // HotPatchTableOffset, Reserved3
    ADDRESS 0, 0                            // EnclaveConfigurationPointer, VolatileMetadataPointer
    ADDRESS C_NAME(__guard_eh_cont_table)   // GuardEHContinuationTable
    ADDRESS C_NAME(__guard_eh_cont_count)   // GuardEHContinuationCount
    ADDRESS 0, 0, 0                         // GuardXFG{Check,Dispatch,TableDispatch}FunctionPointer
    ADDRESS 0, 0                            // CastGuardOsDeterminedFailureMode, GuardMemcpyFunctionPointer
load_config_end:
