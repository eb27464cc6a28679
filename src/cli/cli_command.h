#pragma once

#include <QCoroTask>
#include <QStringList>
#include <QTextStream>

#include <functional>
#include <map>

namespace lirano::cli {

// One subcommand of lirano-cli. Each lives in its own file and registers itself with
// LIRANO_CLI_COMMAND; `run` gets the arguments after the subcommand's name and returns the exit
// code.
struct Command {
  QString help;
  std::function<QCoro::Task<int>(QStringList)> run;
};

std::map<QString, Command> &commands();
QTextStream &out();
QTextStream &err();

struct Registrar {
  Registrar(const QString &name, Command command) { commands()[name] = std::move(command); }
};

} // namespace lirano::cli

#define LIRANO_CLI_COMMAND(ident, name, help, fn)                                                  \
  static const ::lirano::cli::Registrar ident##_registrar(QStringLiteral(name), {help, fn})
