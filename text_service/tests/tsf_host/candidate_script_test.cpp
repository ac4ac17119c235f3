// The candidate window in traditional mode: it shows the words as Space will
// commit them, converted by the process's typing engine.
#include <gtest/gtest.h>

#include <cstdlib>

#include "candidate_window/candidate_window_win.h"
#include "engine_binding/bound_typing_engine_win.h"
#include "engine_binding/engine_binding_win.h"
#include "engine_binding/engine_session.h"
#include "png_writer.h"
#include "scenario_support.h"
#include "screen_capture.h"
#include "state/text_service_state_win.h"

namespace tarnel {
namespace {

// Polls typing_session every 50 ms for up to 20000 ms (400 waits) after starting the loader, and
// returns null if no session appeared in that time.
const EngineSession* loaded_engine() {
  engine_script_mode();  // starts the loader
  for (int waited = 0; waited < 20000 && !typing_session(); waited += 50) Sleep(50);
  return typing_session();
}

TEST(CandidateWindowScript, TraditionalModeShowsWhatSpaceCommits) {
  tsf_host::use_build_engine();
  const EngineSession* engine = loaded_engine();
  ASSERT_NE(engine, nullptr);
  TextServiceState s = new_text_service_state();
  // The buffer and candidates are set directly on the state, so the conversion below works on
  // these two words alone.
  s.input->lock()->buffer = "zhongguo";
  s.input->lock()->candidates = {{"中国", 9}, {"中", 8}};

  // With script 1 the shown words are converted, "中国" to "中國", while "中" stays the same.
  engine->set_script(1);
  show_candidates(1, nullptr, s);
  EXPECT_EQ(candidate_window_state()->get().words, (std::vector<std::string>{"中國", "中"}));
  EXPECT_EQ(bound_typing_engine().to_trad("中国"), "中國");  // what Space commits
  HWND window = candidate_window_state()->get().window;
  ASSERT_NE(window, nullptr);
  for (int i = 0; i < 10; ++i) {  // let the X server draw
    tsf_host::Driver::pump();
    Sleep(30);
  }
  RECT rect{};
  GetWindowRect(window, &rect);
  // The screenshot needs TARNEL_ARTIFACTS, and the directory is created if missing, with the
  // result of that call ignored.
  const char* artifacts = std::getenv("TARNEL_ARTIFACTS");
  ASSERT_NE(artifacts, nullptr);
  const std::wstring dir = tsf_host::wine_path(artifacts);
  CreateDirectoryW(dir.c_str(), nullptr);
  EXPECT_TRUE(tsf_host::write_png(dir + L"\\candidate_window_traditional.png", tsf_host::grab_screen(rect)));

  // Script 0 shows the stored candidates unchanged, so the same state gives the simplified words
  // again.
  engine->set_script(0);
  show_candidates(1, nullptr, s);
  EXPECT_EQ(candidate_window_state()->get().words, (std::vector<std::string>{"中国", "中"}));
  hide_candidate_window();
}

}  // namespace
}  // namespace tarnel
