#pragma once
// The indexes of this program (admin/sql/zira_indizes.sql, names ZIRA_IX_...)
// on the columns its pages, actions and the numbering triggers search by.
#include <string>
#include <vector>

struct OwnIndex {
  std::string name;      // ZIRA_IX_...
  std::string table;     // the table it indexes
  std::string statement; // the CREATE INDEX statement
};

// The statements of the embedded script, in its order.
std::vector<OwnIndex> ownindexes();

// Creates each index the database lacks (looked up by name in RDB$INDICES)
// and logs one line per index added; an index whose table the database does
// not have is passed over. A database that has them all is left alone and
// nothing is logged. A statement the database refuses is logged and the
// others go on. Runs at start, before the HTTP server, so the index builds
// meet no other writer.
void addmissingindexes();
