// The real tarnel_hw program: request loop, loading failures and inference,
// through its standard input and output.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "hw_test_support.h"
#include "loop/request_loop.h"
#include "platform/hw_platform.h"

using namespace hwtest;
using tarnel::hw::join_path;
namespace platform = tarnel::hw::platform;

namespace {

const std::string kPoint = "{\"strokes\":[[[1,2]]]}\n";

// The lines of a text, without their "\n".
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    out.push_back(text.substr(start, nl - start));
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

std::string json_escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// A model folder from the test models, with labels and the runtime.
struct ModelFolder {
  TempDir dir;
  bool ready = false;
  ModelFolder(const std::string& model, const std::string& labels) {
    const std::string models = env_path("TARNEL_HW_TEST_MODELS");
    if (!model.empty()) dir.write("ochw.ort", slurp(join_path(models, model + ".ort")));
    dir.write("ochw_labels.txt", labels);
    ready = add_runtime(dir);
  }
};

}  // namespace

TEST(HwProgram, RequestLoopRepliesInOrder) {
  TempDir empty;
  const std::string input =
      "\n \t\n\xE3\x80\x80\n"  // blank lines, U+3000: no reply
      "{\"strokes\":[],\"limit\":8}\n{\"limit\":3}\n{}\n[]\n{\"strokes\":[[],[]]}\n"
      "{\"strokes\":[[[1,2]]],\"strokes\":[]}\n{\"strokes\":[[[1,2,3]]]}\n{\"limit\":-1}\n{}{}\r\n"
      "{\"extra\":{\"a\":[1,2]},\"strokes\":[[[1,2]]]}\n"
      "[[[[1,2]]],5]";  // last line without "\n"
  const ProgramRun run = run_hw(input, {{"TARNEL_HW_DIR", empty.str()}});
  EXPECT_EQ(run.status, 0);
  const std::string missing = "{\"error\":\"model not found: " + json_escaped(join_path(empty.str(), "ochw.ort")) + "\"}";
  const auto got = lines(run.out);
  ASSERT_EQ(got.size(), 11u) << run.out;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(got[i], "{\"error\":\"empty strokes\"}") << i;
  for (int i = 5; i < 9; ++i) EXPECT_TRUE(got[i].starts_with("{\"error\":\"parse: ")) << got[i];
  EXPECT_EQ(got[9], missing);
  EXPECT_EQ(got[10], missing);  // the lookup is tried again
  // Log: started, five empty strokes, two missing models; parse faults are not logged.
  const auto log = lines(run.err);
  ASSERT_EQ(log.size(), 8u) << run.err;
  EXPECT_EQ(log[0], "[tarnel_hw] tarnel_hw started");
  EXPECT_EQ(log[1], "[tarnel_hw] recognize err: empty strokes");
  EXPECT_EQ(log[7], "[tarnel_hw] recognize err: model not found: " + join_path(empty.str(), "ochw.ort"));
}

// A line that is not UTF-8 or is too long costs that line: it gets an error
// and the next request is answered.
TEST(HwProgram, ABadLineCostsThatLineOnly) {
  const std::string huge(tarnel::hw::kMaxRequestLine + 1, 'x');
  const std::string just_fits = "[" + std::string(tarnel::hw::kMaxRequestLine - 2, ' ') + "]";
  const ProgramRun run =
      run_hw("{}\n{\"x\":\"\xFF\"}\n" + huge + "\n{}\n" + just_fits + "\r\n" + huge + "\r\n" + huge, {});
  EXPECT_EQ(run.status, 0);
  const std::string empty = "{\"error\":\"empty strokes\"}";
  const std::string too_long = "{\"error\":\"parse: request line longer than 1048576 bytes\"}";
  const std::vector<std::string> want = {empty, "{\"error\":\"parse: the line is not valid UTF-8\"}", too_long, empty,
                                         empty, too_long, too_long};
  EXPECT_EQ(lines(run.out), want);
}

TEST(HwProgram, HelpPrintsAUsageLineAndServesNothing) {
  const ProgramRun run = run_hw("{}\n", {}, "--help");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.out.starts_with("usage: tarnel_hw")) << run.out;
  EXPECT_EQ(lines(run.out).size(), 1u);
  EXPECT_EQ(run.err, "");
}

// Paths from the environment are taken only when absolute: a relative one
// would depend on the folder the program was started in.
TEST(HwProgram, PathVariablesAreTakenOnlyWhenAbsolute) {
  {
    const ProgramRun run = run_hw(kPoint, {{"TARNEL_HW_DIR", "models"}});
    EXPECT_EQ(run.out, "{\"error\":\"TARNEL_HW_DIR is not an absolute path: models\"}\n");
  }
  TempDir dir;
  TempDir empty;
  const std::string picture = dir.str("picture.pgm");
  {
    const ProgramRun run = run_hw(kPoint, {{"TARNEL_HW_DIR", empty.str()}, {"TARNEL_HW_DUMP", picture}});
    EXPECT_TRUE(slurp(picture).starts_with("P5")) << run.err;
  }
  {
    const ProgramRun run = run_hw(kPoint, {{"TARNEL_HW_DIR", empty.str()}, {"TARNEL_HW_DUMP", "picture.pgm"}});
    EXPECT_NE(run.err.find("[tarnel_hw] TARNEL_HW_DUMP is not an absolute path: picture.pgm; no picture written\n"),
              std::string::npos)
        << run.err;
  }
}

// The picture is never written through a link left at its path: the file the
// link names keeps its bytes.
TEST(HwProgram, PictureIsNotWrittenThroughALink) {
  TempDir dir;
  TempDir empty;
  dir.write("target.txt", "keep");
#ifdef _WIN32
  if (!CreateSymbolicLinkW((dir.path() / "picture.pgm").c_str(), (dir.path() / "target.txt").c_str(), 0))
    GTEST_SKIP() << "no symbolic links here: error " << GetLastError();
  // Wine makes the link but does not show it as a reparse point.
  const DWORD attributes = GetFileAttributesW((dir.path() / "picture.pgm").c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    GTEST_SKIP() << "links are not reparse points here";
#else
  std::error_code ec;
  fs::create_symlink(dir.path() / "target.txt", dir.path() / "picture.pgm", ec);
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
#endif
  const std::string picture = dir.str("picture.pgm");
  const ProgramRun run = run_hw(kPoint, {{"TARNEL_HW_DIR", empty.str()}, {"TARNEL_HW_DUMP", picture}});
  EXPECT_EQ(slurp(dir.path() / "target.txt"), "keep");
  EXPECT_NE(run.err.find("[tarnel_hw] picture not written: " + picture + "\n"), std::string::npos) << run.err;
}

// An elevated program takes none of the variables that choose its files: any
// user can set them for every program they start, an administrator's included.
// The model then comes from the program's own folder and no picture is written.
TEST(HwProgram, ElevatedProgramTakesNoPathVariable) {
  if (!can_run_elevated()) GTEST_SKIP() << "the program cannot be started elevated here";
  TempDir planted;
  planted.write("ochw.ort", "x");
  planted.write("ochw_labels.txt", "x\n");
  TempDir dir;
  const ProgramRun run = run_hw(kPoint, {{"TARNEL_HW_DIR", planted.str()}, {"TARNEL_HW_DUMP", dir.str("picture.pgm")}},
                                "", RunAs::Elevated);
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(fs::exists(dir.path() / "picture.pgm"));
  EXPECT_NE(run.err.find("[tarnel_hw] TARNEL_HW_DIR ignored: the process runs elevated\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("[tarnel_hw] TARNEL_HW_DUMP ignored: the process runs elevated\n"), std::string::npos)
      << run.err;
  EXPECT_EQ(run.out.find(json_escaped(planted.str())), std::string::npos) << run.out;
  EXPECT_EQ(run.err.find(planted.str()), std::string::npos) << run.err;
}

TEST(HwProgram, ModelFolderIsOnlyTheVariableOrTheProgramsOwn) {
  TempDir only_model;
  only_model.write("ochw.ort", "x");
  TempDir model_and_labels;
  model_and_labels.write("ochw.ort", "x");
  model_and_labels.write("ochw_labels.txt", "a\n");
  struct Case {
    std::optional<std::string> dir;
    std::string want;
  };
  const Case cases[] = {
      {only_model.str(), "labels not found: " + join_path(only_model.str(), "ochw_labels.txt")},
      {model_and_labels.str(), std::string(platform::kRuntimeFile) + " not found: " +
                                   join_path(model_and_labels.str(), platform::kRuntimeFile)},
  };
  for (const Case& c : cases) {
    const ProgramRun run = run_hw(kPoint, {{"TARNEL_HW_DIR", c.dir}});
    EXPECT_EQ(run.out, "{\"error\":\"" + json_escaped(c.want) + "\"}\n");
  }
  // Unset (or empty): the "models" folder beside the program, nothing else.
  const std::string own = join_path(program_folder(), "models");
  const bool shipped = !env_path("TARNEL_HW_SHIPPED_MODEL").empty();
  for (const std::optional<std::string>& dir : {std::optional<std::string>(), std::optional<std::string>("")}) {
    const ProgramRun run = run_hw(kPoint, {{"TARNEL_HW_DIR", dir}});
    if (shipped) EXPECT_TRUE(run.out.starts_with("{\"candidates\":[\"")) << run.out;
    else EXPECT_EQ(run.out, "{\"error\":\"model not found: " + json_escaped(join_path(own, "ochw.ort")) + "\"}\n");
  }
}

#ifdef _WIN32
// What the runtime library needs comes from its own folder and System32: a
// library of that name in the current folder is never loaded.
TEST(HwProgram, RuntimeDependenciesAreNotTakenFromTheCurrentFolder) {
  const fs::path fixtures = fs::path(program_folder()) / "hw_fixtures";
  TempDir models;
  TempDir current;
  models.write("ochw.ort", "x");
  models.write("ochw_labels.txt", "a\n");
  fs::copy_file(fixtures / "hw_runtime_with_dependency.dll", models.path() / platform::kRuntimeFile);
  fs::copy_file(fixtures / "hw_planted_dependency.dll", current.path() / "hw_planted_dependency.dll");
  const fs::path before = fs::current_path();
  fs::current_path(current.path());
  const ProgramRun run = run_hw(kPoint, {{"TARNEL_HW_DIR", models.str()}});
  fs::current_path(before);
  EXPECT_FALSE(fs::exists(current.path() / "hw_planted_dependency.dll.loaded")) << run.out;
  EXPECT_TRUE(run.out.starts_with("{\"error\":\"bind runtime ")) << run.out;
}
#endif

TEST(HwProgram, RuntimeThatCannotBeBound) {
  TempDir dir;
  dir.write("ochw.ort", "x");
  dir.write("ochw_labels.txt", "a\n");
  dir.write(platform::kRuntimeFile, "not a library");
  const ProgramRun run = run_hw(kPoint, {{"TARNEL_HW_DIR", dir.str()}});
  const std::string prefix =
      "{\"error\":\"bind runtime " + json_escaped(join_path(dir.str(), platform::kRuntimeFile)) + ": ";
  EXPECT_TRUE(run.out.starts_with(prefix)) << run.out;
}

TEST(HwProgram, FixedScoresThroughTheRealRuntime) {
  struct Case {
    const char* model;
    const char* request;
    const char* want;
  };
  const Case cases[] = {
      {"scores4", "{\"strokes\":[[[1,2]]],\"limit\":2}", "{\"candidates\":[\"b\",\"c\"]}"},
      {"scores4", "{\"strokes\":[[[1,2]]],\"limit\":3}", "{\"candidates\":[\"b\",\"c\",\"d\"]}"},
      {"scores4", "{\"strokes\":[[[1,2]]]}", "{\"candidates\":[\"b\",\"c\",\"d\",\"a\"]}"},
      {"scores4", "{\"strokes\":[[[1,2]]],\"limit\":0}", "{\"candidates\":[\"b\"]}"},
      {"scores4", "{\"strokes\":[[[1,2]]],\"limit\":18446744073709551615}",
       "{\"candidates\":[\"b\",\"c\",\"d\",\"a\"]}"},
      {"all_nan", "{\"strokes\":[[[1,2]]]}", "{\"candidates\":[]}"},
      {"no_element", "{\"strokes\":[[[1,2]]]}", "{\"candidates\":[]}"},
      {"int_scores", "{\"strokes\":[[[1,2]]]}", "{\"error\":\"extract tensor: the first output is not float\"}"},
  };
  for (const Case& c : cases) {
    ModelFolder folder(c.model, "a\nb\nc\nd\n");
    if (!folder.ready) GTEST_SKIP() << "no ONNX Runtime library (scripts/setup fetches it)";
    const ProgramRun run = run_hw(std::string(c.request) + "\n", {{"TARNEL_HW_DIR", folder.dir.str()}});
    EXPECT_EQ(run.out, std::string(c.want) + "\n") << c.model << " " << c.request;
  }
}

TEST(HwProgram, LabelsAndLoadFailuresAreRetried) {
  // Fewer labels than classes: the best class beyond the last label is skipped.
  {
    ModelFolder folder("scores4", "\xE4\xBD\xA0\tni3\n\n\xE5\xA5\xBD\n  \n \tx\n");
    if (!folder.ready) GTEST_SKIP() << "no ONNX Runtime library";
    const ProgramRun run = run_hw("{\"strokes\":[[[1,2]]],\"limit\":3}\n", {{"TARNEL_HW_DIR", folder.dir.str()}});
    EXPECT_EQ(run.out, "{\"candidates\":[\"\xE5\xA5\xBD\"]}\n");  // class 1 is the second label
    EXPECT_NE(run.err.find("[tarnel_hw] labels loaded = 2\n"), std::string::npos) << run.err;
  }
  // A model the runtime cannot load fails every time, labels loaded first each time.
  {
    ModelFolder folder("", "a\nb\n");
    folder.dir.write("ochw.ort", "not a model");
    const ProgramRun run = run_hw(kPoint + kPoint, {{"TARNEL_HW_DIR", folder.dir.str()}});
    const auto got = lines(run.out);
    ASSERT_EQ(got.size(), 2u);
    const std::string prefix = "{\"error\":\"load model " + json_escaped(folder.dir.str("ochw.ort")) + ": ";
    EXPECT_TRUE(got[0].starts_with(prefix)) << got[0];
    EXPECT_EQ(got[0], got[1]);
    size_t count = 0;
    for (const auto& l : lines(run.err)) count += l == "[tarnel_hw] labels loaded = 2";
    EXPECT_EQ(count, 2u);
  }
}

// The shipped model on a font kept out of its training: the strokes of the 20
// most frequent characters, all in one run of the program.
TEST(HwProgram, ShippedModelReadsTheHeldOutFont) {
  const std::string shipped = env_path("TARNEL_HW_SHIPPED_MODEL");
  if (shipped.empty()) GTEST_SKIP() << "no shipped model";
  const auto fixture = lines(slurp(join_path(env_path("TARNEL_HW_FIXTURES"), "heldout_20.txt")));
  ASSERT_EQ(fixture.size(), 20u);
  std::string input;
  std::vector<std::string> want;
  for (const std::string& l : fixture) {
    const size_t tab = l.find('\t');
    want.push_back(l.substr(0, tab));
    input += l.substr(tab + 1) + "\n";
  }
  const ProgramRun run = run_hw(input, {{"TARNEL_HW_DIR", shipped}});
  const auto got = lines(run.out);
  ASSERT_EQ(got.size(), 20u) << run.out << run.err;
  int first = 0;
  std::string misses;
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i].starts_with("{\"candidates\":[\"" + want[i] + "\"")) ++first;
    else misses += want[i] + " -> " + got[i] + "\n";
  }
  EXPECT_GE(first, 18) << misses;
}

#ifndef _WIN32
// The log goes to the user's own state folder: a fixed name in a shared folder
// would let another user's FIFO hang the recogniser or their file take its lines.
TEST(HwProgram, LogIsKeptInTheUsersOwnFolder) {
  TempDir home;
  TempDir empty;
  const fs::path folder = home.path() / ".local" / "state" / "tarnel" / "logs";
  const auto run_at_home = [&] {
    return run_hw(kPoint, {{"HOME", home.str()}, {"XDG_STATE_HOME", std::nullopt}, {"TARNEL_HW_DIR", empty.str()}});
  };
  run_at_home();
  EXPECT_TRUE(slurp(folder / "tarnel_hw_log.txt").starts_with("[tarnel_hw] tarnel_hw started\n"));
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);

  // A FIFO in the file's place neither blocks the program nor gets a line.
  fs::remove(folder / "tarnel_hw_log.txt");
  ASSERT_EQ(mkfifo((folder / "tarnel_hw_log.txt").c_str(), 0600), 0);
  const ProgramRun fifo = run_at_home();
  EXPECT_EQ(fifo.status, 0);
  EXPECT_TRUE(fifo.err.starts_with("[tarnel_hw] tarnel_hw started\n")) << fifo.err;

  // A link in the file's place, or in the folder's, is not followed.
  TempDir elsewhere;
  elsewhere.write("target.txt", "keep");
  fs::remove(folder / "tarnel_hw_log.txt");
  fs::create_symlink(elsewhere.path() / "target.txt", folder / "tarnel_hw_log.txt");
  run_at_home();
  EXPECT_EQ(slurp(elsewhere.path() / "target.txt"), "keep");
  fs::remove_all(folder);
  fs::create_directory_symlink(elsewhere.path(), folder);
  run_at_home();
  EXPECT_FALSE(fs::exists(elsewhere.path() / "tarnel_hw_log.txt"));
}
#endif
