# Link with LLVM's lld when the compiler can (LUMIVANE_LLD=OFF keeps the default linker): it
# links the hundred-odd test executables, each against the whole application library, about
# three times faster than GNU ld, and most of a warm build's time is linking.
include(CheckLinkerFlag)
option(LUMIVANE_LLD "Link with lld when the compiler can use it" ON)
if(LUMIVANE_LLD)
    check_linker_flag(CXX "-fuse-ld=lld" LUMIVANE_LINKER_LLD)
    if(LUMIVANE_LINKER_LLD)
        add_link_options(-fuse-ld=lld)
    endif()
endif()
