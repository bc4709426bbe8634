# Sources are globbed with CONFIGURE_DEPENDS, so adding a file re-runs CMake,
# but with Ninja the AUTOMOC step of an existing build tree only re-scans the
# files named in its depfile: a brand-new Q_OBJECT header is never moc'ed and
# the link fails on a missing vtable. Dropping the autogen timestamp whenever
# the source list changes makes the next build scan every file again. Fresh
# build trees are not affected; this only keeps incremental builds honest.
function(lumivane_refresh_autogen target)
    get_target_property(sources ${target} SOURCES)
    string(SHA256 digest "${sources}")
    set(digest_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.sha256")
    set(previous "")
    if(EXISTS "${digest_file}")
        file(READ "${digest_file}" previous)
    endif()
    if(NOT previous STREQUAL digest)
        file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp")
        file(WRITE "${digest_file}" "${digest}")
    endif()
endfunction()
