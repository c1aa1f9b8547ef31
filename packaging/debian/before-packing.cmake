# Run by CPack on the staged files before it packs them: the programs lose the compilers'
# .comment sections, as Debian's own packages do. CPack then moves their debug information
# into the -dbgsym package and strips them.
file(GLOB programs "${CPACK_TEMPORARY_DIRECTORY}/usr/bin/*")
foreach(program ${programs})
  execute_process(COMMAND ${CPACK_PV_OBJCOPY} --remove-section=.comment ${program}
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
