"""skipped-cases finds each case that skipped itself in a ctest log, once, with
its reason, also in the output of a program under Wine (CR LF line ends); it
never counts gtest's closing list of the skipped cases again, nor a case that
skipped itself in a child process of a program that ran it.
    skipped_cases_test.py SCRIPTS_DIR"""
import os
import subprocess
import sys
import tempfile

# Three test programs' output as ctest's LastTest.log holds it.
LOG = """1/2 Testing: ts_debug_log_test
Output:
----------------------------------------------------------
[==========] Running 3 tests from 1 test suite.
[ RUN      ] DebugLog.Appends
[       OK ] DebugLog.Appends (1 ms)
[ RUN      ] DebugLog.NotWrittenThroughALink
/src/debug_log_test.cpp:88: Skipped
no symbolic links here:
Wine cannot make the link

[  SKIPPED ] DebugLog.NotWrittenThroughALink (0 ms)
[ RUN      ] DebugLog.ChildAppend
/src/debug_log_test.cpp:99: Skipped

[  SKIPPED ] DebugLog.ChildAppend (0 ms)
[  PASSED  ] 1 test.
[  SKIPPED ] 2 tests, listed below:
[  SKIPPED ] DebugLog.NotWrittenThroughALink
[  SKIPPED ] DebugLog.ChildAppend
<end of output>
2/3 Testing: tsfhost_typist_table_test
Output:
----------------------------------------------------------
[ RUN      ] TypistTable.TypedWithTheEngineLoaded
[       OK ] TypistTable.TypedWithTheEngineLoaded (900 ms)
[ RUN      ] TypistTableAtOnce.TypedRightAfterActivation
[ RUN      ] TypistTable.TypedWithTheEngineLoaded
/src/typist_table_test.cpp:173: Skipped
the child types one row at once after activation

[  SKIPPED ] TypistTable.TypedWithTheEngineLoaded (0 ms)
[ RUN      ] TypistTable.TypedWithTheEngineLoaded
/src/typist_table_test.cpp:173: Skipped
the child types one row at once after activation

[  SKIPPED ] TypistTable.TypedWithTheEngineLoaded (0 ms)
[       OK ] TypistTableAtOnce.TypedRightAfterActivation (2000 ms)
<end of output>
3/3 Testing: hw_tests
Output:
----------------------------------------------------------
[ RUN      ] HwProgram.PictureIsNotWrittenThroughALink\r
Z:\\src\\hw_test.cpp(12): Skipped\r
links are not reparse points here\r
\r
[  SKIPPED ] HwProgram.PictureIsNotWrittenThroughALink (2 ms)\r
[ RUN      ] HwProgram.ElevatedProgramTakesNoPathVariable\r
Z:\\src\\hw_test.cpp(40): Skipped\r
the program cannot be started elevated here\r
\r
[  SKIPPED ] HwProgram.ElevatedProgramTakesNoPathVariable (0 ms)\r
[  SKIPPED ] 1 test, listed below:\r
[  SKIPPED ] HwProgram.PictureIsNotWrittenThroughALink\r
<end of output>
"""
EXPECTED = """DebugLog.NotWrittenThroughALink: no symbolic links here: Wine cannot make the link
DebugLog.ChildAppend: (no reason given)
HwProgram.PictureIsNotWrittenThroughALink: links are not reparse points here
HwProgram.ElevatedProgramTakesNoPathVariable: the program cannot be started elevated here
"""


def main(scripts):
    with tempfile.NamedTemporaryFile("w", suffix=".log", newline="") as log:
        log.write(LOG)
        log.flush()
        run = subprocess.run(["bash", os.path.join(scripts, "skipped-cases"), log.name], capture_output=True,
                             text=True, timeout=30)
    if run.returncode != 0 or run.stdout != EXPECTED:
        print(f"exit {run.returncode}, printed {run.stdout!r}, expected {EXPECTED!r}; stderr {run.stderr!r}")
        return 1
    print(f"{EXPECTED.count(chr(10))} skipped cases found")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
