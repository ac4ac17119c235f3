// Entry point of tarnel_tsfsvc.exe.
#include <cstdio>

int main() {
  std::fputs("tarnel_tsfsvc: not available yet\n", stderr);
  return 1;
}
