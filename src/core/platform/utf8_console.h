#pragma once

namespace lirano {

// While it lives, the console this program writes to shows UTF-8 (Windows: the console's output
// code page, 866 or 437 otherwise, so Russian text would come out garbled in cmd and PowerShell);
// the previous code page comes back at the end, as the console is shared with the shell.
// Nothing to do elsewhere.
class Utf8Console {
public:
  Utf8Console();
  ~Utf8Console();
  Utf8Console(const Utf8Console &) = delete;
  Utf8Console &operator=(const Utf8Console &) = delete;

private:
  [[maybe_unused]] unsigned m_previous = 0; // used on Windows only
};

} // namespace lirano
