/*
 * Prints the program's name and version to stdout and exits with 0.
 */
#include <cstdio>

int main() {
  std::fputs("palvex 0.2.0\n", stdout);
  return 0;
}
