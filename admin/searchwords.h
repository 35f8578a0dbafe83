#pragma once
// The search of the closed incidents (admin/sql/zira_suchworte.sql): a table
// of every incident's words (ZIRA_SUCHWORTE), kept by a trigger on EINSAETZE
// whichever program writes, and the procedure ZIRA_GESCHLOSSENE that reads a
// page of closed incidents along an index, however many years the table holds.

// Makes what a database lacks, once: the table and its indexes where
// missing, the procedures, the words of the incidents already there and,
// last, the trigger, whose presence marks the step as done. Logs one line
// when it has run; a statement the database refuses is logged and ends the
// step, which the next start takes up again. A database without EINSAETZE is
// left alone.
void addsearchwords();
