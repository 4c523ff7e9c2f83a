// The tests of a plan against the disk, made before anything of the run is
// on it: a standalone root must lie outside the package, every source must
// be reached through no link that the run may not follow, and, once the
// run holds its lock, the project folder must not exist yet (unless the run
// is forced), the host must be able to use every path the run writes or
// reads, and the package root must be writable. Each refusal is the failure
// message, already formatted. Tested by tests/placement_test.cc (a refusal
// makes nothing) and end to end by tests/safety_e2e_test.cc,
// tests/hostile_e2e_test.cc, tests/read_only_e2e_test.cc and the Wine suite
// (tests/wine_e2e_test.cc: the path limit).
#ifndef MAKEPROJECT_CORE_PLAN_CHECKS_H_
#define MAKEPROJECT_CORE_PLAN_CHECKS_H_

#include <string>
#include <vector>

#include "core/generation.h"
#include "core/placement.h"

// A standalone root must lie outside the package it is made from: tested
// before anything is made for the run, its lock included.
bool lies_outside_the_package(const GenerationRequest& request, const Placement& placement,
                              std::string* refusal);

// True when every file and folder that a step names as its source is
// reached through no link that leads out of the package or loops; what
// lies below a copied folder is judged as it is copied.
bool sources_allowed(const std::vector<Step>& steps, std::string* refusal);

// The tests of a plan that need the disk as the run finds it, once it
// holds its lock: the project folder must not exist yet (unless the run is
// forced), the host must be able to use every path, the run's record too,
// and the package root must be writable.
bool fits_the_disk(const Placement& placement, const std::vector<Step>& steps,
                   const RunOptions& options, std::string* refusal);

#endif  // MAKEPROJECT_CORE_PLAN_CHECKS_H_
