#pragma once

// The foundation library's start-up: registers every persistent class of
// the library by name with the class registry (the core's value classes,
// TPObject, TFile, TTextFile, TStringCollection, and the collections and
// TProperties), so that objects can be created back from an object file.
// A class that is not registered cannot be read: the read fails with
// "Klasse <name> nicht gefunden". Each program calls it first thing in
// main, before the logging module's start-up; calling it again is harmless.
// The library frees nothing at shut-down, so it has no shut-down of its own.
void startBasisModule();
