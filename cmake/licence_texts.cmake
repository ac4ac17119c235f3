# The licence texts appended to LICENSE.txt, in order: "file in
# third_party/licences|heading naming what ships under it".
set(TARNEL_LICENCE_TEXTS
  "Apache-2.0|Apache License 2.0: OpenCC conversion tables, Rime pinyin_simp data in ciku.db, the icon's font"
  "LGPL-2.1|GNU Lesser General Public License 2.1: libime data in ciku.db"
  "LGPL-3.0|GNU Lesser General Public License 3.0: Rime wubi86 and essay data in ciku.db"
  "GPL-3.0|GNU General Public License 3.0, which the LGPL 3.0 above supplements"
  "onnxruntime.MIT|MIT licence of ONNX Runtime (onnxruntime.dll)"
  "onnxruntime.ThirdPartyNotices.txt|Third-party notices of ONNX Runtime: the components linked into onnxruntime.dll (also in models/onnxruntime_ThirdPartyNotices.txt)"
  "jieba.debian-copyright|Copyright and MIT licence of jieba (word frequencies in ciku.db)"
  "nlohmann-json.debian-copyright|Copyright and MIT licence of nlohmann/json (compiled into the programs)"
  "winpthreads.debian-copyright|Copyright and MIT and BSD licences of mingw-w64's winpthreads (linked into the programs)"
  "mingw-w64-crt.debian-copyright|Copyright, ZPL-2.1 and the gdtoa and printf notices of the mingw-w64 C runtime (linked into the programs)")
