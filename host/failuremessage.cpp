/*
 * Rethrows the handled exception to read its what() text.
 */
#include "host/failuremessage.h"

#include <exception>

std::string failuremessage() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unbekannter Fehler";
  }
}
