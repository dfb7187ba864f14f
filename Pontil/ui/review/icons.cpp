// Writes the program's icon theme files (hicolor layout) under DIR, for the
// build to install beside the desktop entry.
//
//   pontil-icons DIR
#include <cstdio>

#include "Pontil/ui/qml/IconFiles.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pontil-icons DIR\n");
        return 2;
    }
    if (!pontil::IconFiles::writeTheme(argv[1])) {
        std::fprintf(stderr, "pontil-icons: cannot write under %s\n", argv[1]);
        return 1;
    }
    return 0;
}
