// What mingw-w64's msinkaut.h lacks for ink recognition: the recogniser
// context interface and the class ids of the ink objects. The context's
// members are declared in their published order; members this library does
// not call take plain IUnknown pointers or ints of the same size.
#pragma once

#include <windows.h>
#include <msinkaut.h>

namespace tarnel::ink {

// {937C1A34-151D-4610-9CA6-A8CC9BDB5D83}
inline constexpr CLSID kClsidInkDisp = {0x937c1a34, 0x151d, 0x4610, {0x9c, 0xa6, 0xa8, 0xcc, 0x9b, 0xdb, 0x5d, 0x83}};
// {9D398FA0-C4E2-4FCD-9973-975CAAF47EA6}
inline constexpr IID kIidInkDisp = {0x9d398fa0, 0xc4e2, 0x4fcd, {0x99, 0x73, 0x97, 0x5c, 0xaa, 0xf4, 0x7e, 0xa6}};
// {AAC46A37-9229-4FC0-8CCE-4497569BF4D1}
inline constexpr CLSID kClsidInkRecognizerContext = {0xaac46a37, 0x9229, 0x4fc0,
                                                     {0x8c, 0xce, 0x44, 0x97, 0x56, 0x9b, 0xf4, 0xd1}};
// {C68F52F9-32A3-4625-906C-44FC23B40958}
inline constexpr IID kIidInkRecognizerContext = {0xc68f52f9, 0x32a3, 0x4625,
                                                 {0x90, 0x6c, 0x44, 0xfc, 0x23, 0xb4, 0x09, 0x58}};

// In-process server and handler, local and remote server.
inline constexpr DWORD kInkClassContext = 23;

using RecognitionStatus = int;  // InkRecognitionStatus

struct IInkRecognizerContext : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_Strokes(IInkStrokes** strokes) = 0;
  virtual HRESULT STDMETHODCALLTYPE putref_Strokes(IInkStrokes* strokes) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CharacterAutoCompletionMode(int* mode) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_CharacterAutoCompletionMode(int mode) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Factoid(BSTR* factoid) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Factoid(BSTR factoid) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Guide(IUnknown** guide) = 0;
  virtual HRESULT STDMETHODCALLTYPE putref_Guide(IUnknown* guide) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_PrefixText(BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_PrefixText(BSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_SuffixText(BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_SuffixText(BSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RecognitionFlags(int* flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_RecognitionFlags(int flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WordList(IUnknown** list) = 0;
  virtual HRESULT STDMETHODCALLTYPE putref_WordList(IUnknown* list) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Recognizer(IUnknown** recognizer) = 0;
  virtual HRESULT STDMETHODCALLTYPE Recognize(RecognitionStatus* status, IInkRecognitionResult** result) = 0;
  virtual HRESULT STDMETHODCALLTYPE StopBackgroundRecognition() = 0;
  virtual HRESULT STDMETHODCALLTYPE EndInkInput() = 0;
  virtual HRESULT STDMETHODCALLTYPE BackgroundRecognize(VARIANT custom_data) = 0;
  virtual HRESULT STDMETHODCALLTYPE BackgroundRecognizeWithAlternates(VARIANT custom_data) = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IInkRecognizerContext** context) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsStringSupported(BSTR text, VARIANT_BOOL* supported) = 0;
};

}  // namespace tarnel::ink
