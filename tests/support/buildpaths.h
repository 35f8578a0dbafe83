#pragma once
// Where the tests find the repository's files and the built program. Only
// buildpaths.cpp is compiled with the two paths, so every other test unit
// compiles alike wherever the repository lies, and a compiler cache serves
// them to a clone in another folder.

// The repository's top folder (html/, installation/, admin/sql/ below it).
extern const char* const kSourceFolder;
// The built program, zirarivada in the program folder of the build.
extern const char* const kProgramBinary;
