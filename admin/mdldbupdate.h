#pragma once
// Brings the database schema forward at start with the six built-in update
// scripts (update001 … update006), adds the program's own indexes a database
// lacks (admin/schemaindexes.h) and converts stored plain-text passwords
// into hashes once. Runs on the main thread before the HTTP server starts.

// Chooses the scripts by the schema marker option RERORIVEZARA, read once
// before anything runs, and executes each line of each script as one
// statement, passing over blank and comment-only lines and the statements
// the same pass has already applied. Failing lines are logged and skipped;
// the update never fails.
void dodbupdate();

// Replaces every BENUTZER.PASSWORT by its hash (getHashString) and sets the
// option PASSENC to "1" (writing the row when it is missing), all in one
// transaction, unless PASSENC already is "1". A failure changes nothing and
// is logged.
void DoUpdatePasswort1();
