#pragma once
// Status boards: "{tableau}" number "{/tableau}" becomes a grid laid out in
// TABLEAUS / TABLEAUS_EM, each position a resource (call sign on its state
// colour, status digit and time on the status colour), a label or empty.
#include "pages/mdlsqltohtml.h"

#include <cstdint>
#include <string>

// One row of the board's cell query.
using TableauRow = Columns;

std::string replacetableau(const std::string& page);
// Only a whole number names a board; anything else is an unknown board.
std::string maketableau(const std::string& number);
std::string makefz(const TableauRow& row);

std::string html(std::uint32_t colour);
// As html, with 0 taken as white, so an unset background shows white.
std::string htmlnoblack(std::uint32_t colour);
