#include "support/buildpaths.h"

const char* const kSourceFolder = ZIRA_SOURCE_DIR;
const char* const kProgramBinary = ZIRA_PROGRAM_BINARY;
