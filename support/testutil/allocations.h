#pragma once
// Counts the operator new calls of a test program that links
// support_testutil_allocations, so that a test can tell when a path
// allocates. Not under AddressSanitizer, which brings its own allocation
// functions: AllocationsCounted() is then false and Allocations() stays 0.
namespace support::testutil {

// Whether this build counts allocations.
bool AllocationsCounted();

// The operator new calls of the program so far.
long Allocations();

}  // namespace support::testutil
