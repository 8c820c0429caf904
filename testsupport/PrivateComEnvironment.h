#pragma once

// Gives this test process an IPC namespace and a registry folder of its own, named from tag and the process
// id, so test processes running side by side never meet; the programs it starts inherit both. The folder and
// the namespace's named objects are removed when the process that made them exits. Call it once, from a
// static initialiser of the test program.
bool UsePrivateComEnvironment(const char* tag);
