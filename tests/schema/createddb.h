#pragma once
// A database made the way the program makes it on its first start: created by
// createdatabaseifmissing() in a test folder and registered as the main
// connection, so the update helpers work on it.
#include "admin/mdldbcreate.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct CreatedDatabase {
  // adminPassword: the value of ZIRARIVADA_ADMIN_PASSWORD, or nullptr for none.
  explicit CreatedDatabase(const char* adminPassword, bool demo = false);

  TestDatabase db;
  std::string file;
  DatabaseCreation creation;

  // The first column of every row; throws DatabaseError on failure.
  std::vector<std::string> column(const std::string& sql);
};

// One database for the whole suite, created and updated once as on a first
// start (a new database takes seconds: every statement commits on its own).
class UpdatedDatabase : public ::testing::Test {
protected:
  static constexpr const char* kAdminPassword = "Start-Kennwort-7";

  static void SetUpTestSuite();
  static void TearDownTestSuite();

  static std::string option(const std::string& name); // "<fehlt>" without a row
  static std::string password(const std::string& user);

  static CreatedDatabase* fresh_;
  static std::vector<std::string>* logAfterFirstUpdate_;
};
