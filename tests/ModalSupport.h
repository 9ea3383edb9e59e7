#pragma once
// Answering modal windows in tests: a window opened with exec() is reached from inside its
// own event loop, worked on and closed.

#include <functional>

class QDialog;
class QWidget;

namespace corvane::test {

// Runs work on the next modal dialog that opens (from inside its own event loop).
void OnNextModal(std::function<void(QWidget* dialog)> work);

// Runs a route that opens a modal window, does the work inside it and makes sure the window
// is closed afterwards (a failed expectation never leaves a window open). Returns whether a
// window opened.
bool InModal(const std::function<void()>& route, const std::function<void(QDialog*)>& work);

}  // namespace corvane::test
