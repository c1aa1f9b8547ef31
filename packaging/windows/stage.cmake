# Stages the files of the Windows package and writes their lists; run by the build with
#   cmake -DPROGRAMS=<exe;...> -DPAGES=<page.1;...> -DREADME=<README.md> -DPICTURES=<png;...>
#         -DSTAGE=<folder> -DMANIFEST=<files.txt> -DFILE_LIST=<files.nsh> -P stage.cmake
# The folder holds the programs and README.md at its top, and in docs/ the README's pictures
# and each manual page as plain text. MANIFEST lists every file by its path in the folder,
# one a line; FILE_LIST gives the installer the same files as two macros, PV_INSTALL_FILES and
# PV_REMOVE_FILES, and defines PV_WINDOW when the window program is among them.
cmake_minimum_required(VERSION 3.25)
find_program(GROFF groff REQUIRED)

file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/docs)
set(top "")
foreach(program ${PROGRAMS})
  file(COPY ${program} DESTINATION ${STAGE})
  get_filename_component(file ${program} NAME)
  list(APPEND top ${file})
endforeach()
file(COPY ${README} DESTINATION ${STAGE})
get_filename_component(file ${README} NAME)
list(APPEND top ${file})

set(docs "")
foreach(picture ${PICTURES})
  file(COPY ${picture} DESTINATION ${STAGE}/docs)
  get_filename_component(file ${picture} NAME)
  list(APPEND docs ${file})
endforeach()
# A manual page as a terminal shows it, with no bold or underline.
foreach(page ${PAGES})
  get_filename_component(program ${page} NAME_WE)
  execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou ${page} OUTPUT_FILE ${STAGE}/docs/${program}.txt
                  COMMAND_ERROR_IS_FATAL ANY)
  list(APPEND docs ${program}.txt)
endforeach()

set(listed "")
set(install "!macro PV_INSTALL_FILES\n  SetOutPath \"$INSTDIR\"\n")
set(remove "!macro PV_REMOVE_FILES\n")
foreach(file ${top})
  string(APPEND listed "${file}\n")
  string(APPEND install "  File \"\${PV_STAGE}/${file}\"\n")
  string(APPEND remove "  Delete \"$INSTDIR\\${file}\"\n")
endforeach()
string(APPEND install "  SetOutPath \"$INSTDIR\\docs\"\n")
foreach(file ${docs})
  string(APPEND listed "docs/${file}\n")
  string(APPEND install "  File \"\${PV_STAGE}/docs/${file}\"\n")
  string(APPEND remove "  Delete \"$INSTDIR\\docs\\${file}\"\n")
endforeach()
string(APPEND remove "  RMDir \"$INSTDIR\\docs\"\n")

set(window "")
if("pvindexw.exe" IN_LIST top)
  set(window "!define PV_WINDOW\n")
endif()
file(WRITE ${MANIFEST} "${listed}")
file(WRITE ${FILE_LIST} "; The files of the package, from stage.cmake.\n${window}${install}!macroend\n${remove}!macroend\n")
