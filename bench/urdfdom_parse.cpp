// The reference for the large URDF timings: urdfdom's parse of one file and nothing else, as
// a process of its own. urdfdom builds its tree recursively, one frame per level, so a deep
// chain needs an unlimited stack (ulimit -s unlimited).
//
//   urdfdom_parse FILE.urdf
#include <urdf_parser/urdf_parser.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: urdfdom_parse FILE.urdf\n", stderr);
    return 2;
  }
  const urdf::ModelInterfaceSharedPtr model = urdf::parseURDFFile(argv[1]);
  if (!model) {
    std::fputs("urdfdom_parse: the file was refused\n", stderr);
    return 1;
  }
  return 0;
}
