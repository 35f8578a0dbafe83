#pragma once
// Makes every insert, update and delete of one table fail while the object lives: a
// trigger stands in for whatever a real database may refuse (a full disk, a
// lock, a constraint), so tests can show that a handler reports the failure.
// events narrows it, for instance to "UPDATE" when a handler first inserts a
// row and then writes the form into it.
#include "support/testdb.h"

#include <string>

class RefusedWrites {
public:
  RefusedWrites(TestDatabase& db, const std::string& table, const std::string& events = "INSERT OR UPDATE OR DELETE")
      : db_(db), trigger_("TEST_REFUSE_" + table) {
    db_.exec("CREATE TRIGGER " + trigger_ + " FOR " + table + " ACTIVE BEFORE " + events +
             " POSITION 99 AS DECLARE N INTEGER; BEGIN N = 1 / 0; END");
  }
  ~RefusedWrites() { db_.exec("DROP TRIGGER " + trigger_); }
  RefusedWrites(const RefusedWrites&) = delete;
  RefusedWrites& operator=(const RefusedWrites&) = delete;

private:
  TestDatabase& db_;
  std::string trigger_;
};
