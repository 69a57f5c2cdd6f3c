// Build tool: writes the page's contract as TypeScript, from the command
// table (each command's keys and the types its body reads and answers), the
// records and enumerations those types reach, and the texts that mean a
// connection has ended. The front end type-checks against it.
//
//   orvane_contract OUT.ts
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_table.h"
#include "core/connection_end.h"
#include "core/json_io.h"
#include "core/type_shape.h"

namespace {

using orvane::TypeShape;
using Kind = TypeShape::Kind;

std::string quoted(std::string_view text) {
  return orvane::Json(std::string(text)).dump();
}

// The records and enumerations the commands reach, in the order first met.
struct Declarations {
  std::vector<const TypeShape*> order;
  std::set<std::string_view> seen;

  void visit(const TypeShape* type) {
    if (!type) return;
    if (type->kind == Kind::Record || type->kind == Kind::Enum) {
      if (!seen.insert(type->name).second) return;
      order.push_back(type);
      for (const auto& field : type->fields) visit(field.type);
      return;
    }
    visit(type->item);
  }
};

std::string ts_type(const TypeShape& type) {
  switch (type.kind) {
    case Kind::Void:
      return "null";
    case Kind::String:
      return "string";
    case Kind::Number:
      return "number";
    case Kind::Boolean:
      return "boolean";
    case Kind::Bytes:
      return "number[] | Uint8Array";
    case Kind::Nullable:
      return ts_type(*type.item) + " | null";
    case Kind::Array: {
      std::string item = ts_type(*type.item);
      return item.find(' ') == std::string::npos ? item + "[]" : "(" + item + ")[]";
    }
    case Kind::Map:
      return "Record<string, " + ts_type(*type.item) + ">";
    case Kind::Record:
    case Kind::Enum:
      return std::string(type.name);
    case Kind::Any:
      break;
  }
  return "unknown";
}

void write_declaration(std::ostream& os, const TypeShape& type) {
  if (type.kind == Kind::Enum) {
    os << "export type " << type.name << " =";
    for (std::size_t i = 0; i < type.names.size(); ++i) {
      os << (i ? " |" : "") << " " << quoted(type.names[i]);
    }
    os << ";\n";
    return;
  }
  os << "export interface " << type.name << " {\n";
  for (const auto& field : type.fields) {
    // A nullable field may be left out when sent and is written as null.
    bool optional = field.type->kind == Kind::Nullable;
    os << "  " << field.name << (optional ? "?: " : ": ") << ts_type(*field.type) << ";\n";
  }
  os << "}\n";
}

std::string arguments_type(const orvane::commands::CommandShape& shape) {
  if (shape.arguments.empty()) return "Record<string, never>";
  std::string out = "{";
  for (std::size_t i = 0; i < shape.arguments.size(); ++i) {
    const auto& arg = shape.arguments[i];
    out += (i ? "; " : " ") + std::string(arg.key) + ": " + ts_type(*arg.type);
  }
  return out + " }";
}

std::string contract_text() {
  const auto table = orvane::app::command_table();
  Declarations declarations;
  for (const auto& entry : table) {
    if (!entry.shape) continue;
    for (const auto& arg : entry.shape->arguments) declarations.visit(arg.type);
    declarations.visit(entry.shape->answer);
  }

  std::ostringstream os;
  os << "// Written by the build (its orvane_contract tool) from the command table and\n"
        "// the record declarations. Do not edit: `make contract` writes it anew.\n\n"
        "// ---- records and enumerations the commands send and answer ----\n\n";
  for (const TypeShape* type : declarations.order) {
    write_declaration(os, *type);
    os << "\n";
  }

  os << "/** Every record above, by its name. */\nexport interface Records {\n";
  for (const TypeShape* type : declarations.order) {
    if (type->kind == Kind::Record) os << "  " << type->name << ": " << type->name << ";\n";
  }
  os << "}\n\n";

  os << "// ---- commands ----\n\n"
        "/** The arguments each command reads, by key (a null value is absent). */\n"
        "export interface CommandArgs {\n";
  for (const auto& entry : table) {
    os << "  " << entry.name << ": "
       << (entry.shape ? arguments_type(*entry.shape) : "Record<string, unknown>") << ";\n";
  }
  os << "}\n\n/** What each command answers. */\nexport interface CommandAnswers {\n";
  for (const auto& entry : table) {
    os << "  " << entry.name << ": " << (entry.shape ? ts_type(*entry.shape->answer) : "unknown")
       << ";\n";
  }
  os << "}\n\n"
        "export type CommandName = keyof CommandArgs;\n\n"
        "export interface CommandInfo {\n"
        "  name: CommandName;\n"
        "  kind: \"task\" | \"synchronous\";\n"
        "  /** The argument keys, or null when the body reads its arguments itself. */\n"
        "  keys: readonly string[] | null;\n"
        "}\n\n"
        "/** The table in the order the back end compares names. */\n"
        "export const commandTable: readonly CommandInfo[] = [\n";
  for (const auto& entry : table) {
    os << "  { name: " << quoted(entry.name) << ", kind: "
       << (entry.kind == orvane::commands::CommandKind::Task ? "\"task\"" : "\"synchronous\"")
       << ", keys: ";
    if (entry.shape) {
      os << "[";
      for (std::size_t i = 0; i < entry.shape->arguments.size(); ++i) {
        os << (i ? ", " : "") << quoted(entry.shape->arguments[i].key);
      }
      os << "]";
    } else {
      os << "null";
    }
    os << " },\n";
  }
  os << "];\n\n"
        "// ---- texts ----\n\n"
        "/** How the back end words a connection's end. */\n"
        "export const connectionEndTexts = [\n";
  for (auto text : orvane::kConnectionEndTexts) os << "  " << quoted(text) << ",\n";
  os << "] as const;\n";
  return os.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: orvane_contract OUT.ts\n";
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary);
  out << contract_text();
  out.close();
  if (!out) {
    std::cerr << "orvane_contract: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
