#pragma once
// Databases that take long to build (every statement commits on its own, so a
// new schema takes minutes on a busy machine) are built once and kept in the
// system's temporary folder; tests, each in a process of its own, copy the
// kept file.
#include <functional>
#include <string>

// Copies the kept database to `target`, building it first with build(file)
// when there is none. `recipe` is any text that changes whenever the build
// would (scripts, fixture statements): it names the kept file together with
// `name`. Processes that start at once wait for the first builder instead of
// building twice.
void copycacheddatabase(const std::string& name, const std::string& recipe,
                        const std::function<void(const std::string& file)>& build,
                        const std::string& target);
