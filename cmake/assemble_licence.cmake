# Writes the licence shipped with the programs: the terms of use, the third-party
# notices, then the MIT texts of the two MIT-licensed components built in or
# shipped (ONNX Runtime's own file, and the same text under nlohmann/json's
# copyright line).
#   cmake -DSOURCE=<source tree> -DOUT=<file> -P assemble_licence.cmake
file(READ ${SOURCE}/LICENSE.txt terms)
file(READ ${SOURCE}/NOTICE notices)
file(READ ${SOURCE}/third_party/onnxruntime/LICENSE mit)
string(REPLACE "Copyright (c) Microsoft Corporation" "Copyright (c) 2013-2022 Niels Lohmann" json_mit "${mit}")
file(WRITE ${OUT}
  "${terms}\n\nThird-party notices\n===================\n\n${notices}"
  "\n\nONNX Runtime\n------------\n\n${mit}"
  "\n\nnlohmann/json\n-------------\n\n${json_mit}")
