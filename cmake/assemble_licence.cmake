# Writes the licence shipped with the programs: the terms of use, the third-party
# notices, then the full text of every licence under which something shipped is
# distributed, each from its own file in third_party/licences/ (see its README).
#   cmake -DSOURCE=<source tree> -DOUT=<file> -P assemble_licence.cmake
include(${CMAKE_CURRENT_LIST_DIR}/licence_texts.cmake)
file(READ ${SOURCE}/LICENSE.txt terms)
file(READ ${SOURCE}/NOTICE notices)
set(texts "")
foreach(entry IN LISTS TARNEL_LICENCE_TEXTS)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 title)
  file(READ ${SOURCE}/third_party/licences/${name} text)
  # Texts vendored with Windows line ends read like the others.
  string(REPLACE "\r\n" "\n" text "${text}")
  string(APPEND texts "\n\n${title}\n")
  string(REGEX REPLACE "." "-" rule "${title}")
  string(APPEND texts "${rule}\n\n${text}")
endforeach()
file(WRITE ${OUT}
  "${terms}\n\nThird-party notices\n===================\n\n${notices}"
  "\n\nLicence texts\n=============\n${texts}")
