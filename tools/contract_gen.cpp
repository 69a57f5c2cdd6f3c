// Build tool: writes the page's contract as TypeScript, from the command
// table (each command's keys and the types its body reads and answers), the
// events the program sends (their names and payloads), the records and
// enumerations those types reach, and the texts that mean a connection has
// ended. The front end type-checks against it. With a second file, also the
// wire's names and numbers the bridge reads (page_wire::page_side_json), for
// the front end's tests of the bridge.
//
//   orvane_contract OUT.ts [OUT_WIRE.json]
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
#include "page_channel/page_wire.h"

namespace {

using orvane::TypeShape;
using Kind = TypeShape::Kind;

std::string quoted(std::string_view text) {
  return orvane::Json(std::string(text)).dump();
}

// How a value travels: from the page (a command's arguments) or to it (an
// answer, an event). Records are written as the page receives them when any
// answer or event carries them: the page sends back what it received.
enum class Way { Sent, Received };

// The records and enumerations the commands and events reach, in the order
// first met, and those of them that reach the page.
struct Declarations {
  std::vector<const TypeShape*> order;
  std::set<std::string_view> seen;
  std::set<std::string_view> received;

  void visit(const TypeShape* type, Way way) {
    if (!type) return;
    if (type->kind == Kind::Record || type->kind == Kind::Enum) {
      bool first = seen.insert(type->name).second;
      bool newly_received = way == Way::Received && received.insert(type->name).second;
      if (first) order.push_back(type);
      if (!first && !newly_received) return;
      for (const auto& field : type->fields) visit(field.type, way);
      return;
    }
    visit(type->item, way);
  }
};

std::string ts_type(const TypeShape& type, Way way) {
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
      return way == Way::Sent ? "number[] | Uint8Array" : "number[]";
    case Kind::Nullable:
      return ts_type(*type.item, way) + " | null";
    case Kind::Array: {
      std::string item = ts_type(*type.item, way);
      return item.find(' ') == std::string::npos ? item + "[]" : "(" + item + ")[]";
    }
    case Kind::Map:
      return "Record<string, " + ts_type(*type.item, way) + ">";
    case Kind::Record:
    case Kind::Enum:
      return std::string(type.name);
    case Kind::Any:
      break;
  }
  return "unknown";
}

// A command's answer: bytes on their own come over the bridge as binary. A
// stream's chunk of bytes may come either way.
std::string answer_type(const TypeShape& type) {
  if (type.kind == Kind::Bytes) return "Uint8Array";
  if (type.kind == Kind::Nullable && type.item->kind == Kind::Bytes) return "Uint8Array | null";
  return ts_type(type, Way::Received);
}

void write_declaration(std::ostream& os, const TypeShape& type, Way way) {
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
    const TypeShape& shape = *field.type;
    os << "  " << field.name;
    if (shape.kind != Kind::Nullable) {
      os << ": " << ts_type(shape, way);
    } else if (field.omittable && way == Way::Received) {
      // Left out when it holds nothing, never written as null.
      os << "?: " << ts_type(*shape.item, way);
    } else if (way == Way::Received) {
      os << ": " << ts_type(shape, way);
    } else {
      // The page may leave a nullable field out or send it as null.
      os << "?: " << ts_type(shape, way);
    }
    os << ";\n";
  }
  os << "}\n";
}

std::string arguments_type(const orvane::commands::CommandShape& shape) {
  if (shape.arguments.empty()) return "Record<string, never>";
  std::string out = "{";
  for (std::size_t i = 0; i < shape.arguments.size(); ++i) {
    const auto& arg = shape.arguments[i];
    out += (i ? "; " : " ") + std::string(arg.key) + ": " + ts_type(*arg.type, Way::Sent);
  }
  return out + " }";
}

// "ssh-output-{sessionId}" as a type of names: `ssh-output-${string}`.
std::string event_name_type(std::string_view pattern) {
  auto open = pattern.find('{');
  if (open == std::string_view::npos) return quoted(pattern);
  auto close = pattern.find('}', open);
  return "`" + std::string(pattern.substr(0, open)) + "${string}" +
         std::string(pattern.substr(close + 1)) + "`";
}

std::string contract_text() {
  const auto table = orvane::app::command_table();
  const auto events = orvane::app::event_table();
  Declarations declarations;
  for (const auto& entry : table) {
    if (entry.shape) declarations.visit(entry.shape->answer, Way::Received);
  }
  for (const auto& event : events) declarations.visit(event.payload, Way::Received);
  for (const auto& entry : table) {
    if (!entry.shape) continue;
    for (const auto& arg : entry.shape->arguments) declarations.visit(arg.type, Way::Sent);
  }

  std::ostringstream os;
  os << "// Written by the build (its orvane_contract tool) from the command table,\n"
        "// the events and the record declarations. Do not edit: `make contract`\n"
        "// writes it anew.\n\n"
        "// ---- records and enumerations the commands and events carry ----\n"
        "// As the page receives them where an answer or an event carries them (a\n"
        "// nullable field comes as null, an omittable one is left out); else as the\n"
        "// page may send them (a nullable field may be left out).\n\n";
  for (const TypeShape* type : declarations.order) {
    write_declaration(os, *type,
                      declarations.received.count(type->name) ? Way::Received : Way::Sent);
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
  os << "}\n\n"
        "/** What each command answers; one that answers nothing answers null. */\n"
        "export interface CommandAnswers {\n";
  for (const auto& entry : table) {
    os << "  " << entry.name << ": "
       << (entry.shape ? answer_type(*entry.shape->answer) : "unknown") << ";\n";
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
        "// ---- events ----\n\n"
        "/** The payload of each event the back end sends, by its name; `${string}`\n"
        " * stands for the part that varies (a session's id). */\n"
        "export interface EventPayloads {\n";
  for (const auto& event : events) {
    std::string name = event_name_type(event.pattern);
    bool pattern = name.front() == '`';
    os << "  " << (pattern ? "[name: " + name + "]" : name) << ": "
       << (event.payload->kind == Kind::Bytes ? "number[] | Uint8Array"
                                              : ts_type(*event.payload, Way::Received))
       << ";\n";
  }
  os << "}\n\n"
        "export type EventName = keyof EventPayloads;\n\n"
        "// ---- texts ----\n\n"
        "/** How the back end words a connection's end. */\n"
        "export const connectionEndTexts = [\n";
  for (auto text : orvane::kConnectionEndTexts) os << "  " << quoted(text) << ",\n";
  os << "] as const;\n";
  return os.str();
}

}  // namespace

bool write(const char* path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  if (!out) std::cerr << "orvane_contract: cannot write " << path << "\n";
  return static_cast<bool>(out);
}

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::cerr << "usage: orvane_contract OUT.ts [OUT_WIRE.json]\n";
    return 2;
  }
  if (!write(argv[1], contract_text())) return 1;
  if (argc == 3 && !write(argv[2], orvane::page_wire::page_side_json() + "\n")) return 1;
  return 0;
}
