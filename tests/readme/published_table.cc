/*
 * Turns the class information that the controls publish into a Markdown table, so the text follows
 * the registered properties and not a list kept by hand. TableClasses gives the classes in row
 * order, and PublishedTable walks each one's own properties. For each property WhyNeverStored is
 * asked first, and StoredText describes the stored form only when no reason came back. The result
 * holds nothing but the table, ending in a newline, because a test compares it as a string with a
 * region of README.md.
 */
#include "tests/readme/published_table.h"

#include <keepwise/platform/core/component.h>
#include <keepwise/platform/core/property_kinds.h>
#include <keepwise/platform/ui/button.h>
#include <keepwise/platform/ui/check_box.h>
#include <keepwise/platform/ui/control.h>
#include <keepwise/platform/ui/custom_edit.h>
#include <keepwise/platform/ui/edit.h>
#include <keepwise/platform/ui/font.h>
#include <keepwise/platform/ui/form.h>
#include <keepwise/platform/ui/label.h>
#include <keepwise/platform/ui/memo.h>

namespace readme {

namespace kp = keepwise::platform;

std::vector<const kp::TClassInfo*> TableClasses() {
  return {&kp::TComponent::StaticClassInfo(), &kp::TControl::StaticClassInfo(),
          &kp::TWinControl::StaticClassInfo(), &kp::TForm::StaticClassInfo(),
          &kp::TLabel::StaticClassInfo(),     &kp::TButton::StaticClassInfo(),
          &kp::TCheckBox::StaticClassInfo(),  &kp::TCustomEdit::StaticClassInfo(),
          &kp::TEdit::StaticClassInfo(),      &kp::TMemo::StaticClassInfo()};
}

std::vector<TLeftOut> LeftOutClasses() {
  return {{&kp::TFont::StaticClassInfo(), "a control's Font is an object reference, which no path reaches into"}};
}

namespace {

std::string Code(const std::string& text) { return "`" + text + "`"; }

// "`a`, `b` or `c`".
std::string Choice(const std::vector<std::string>& identifiers) {
  std::string text;
  for (size_t i = 0; i < identifiers.size(); ++i) {
    // With three names, i = 1 adds ", " and i = 2, the last, adds " or ". A single name gets no
    // separator, and an empty list gives an empty text.
    if (i > 0) text += i + 1 == identifiers.size() ? " or " : ", ";
    text += Code(identifiers[i]);
  }
  return text;
}

std::string WholeNumber(const kp::TTypeInfo& type) {
  return "a whole number from " + std::to_string(type.minValue) + " to " + std::to_string(type.maxValue);
}

// The text a store keeps for a value of `type`, in words.
std::string StoredText(const kp::TTypeInfo& type) {
  switch (type.kind) {
    case kp::TTypeKind::tkInteger:
      // A colour is of the integer kind too, so its type name has to be tested before the plain
      // range is returned.
      if (type.name == "TColor") return "a colour's number (`clWindow` is -16777211, `clRed` 255)";
      return WholeNumber(type);
    case kp::TTypeKind::tkInt64:
      return WholeNumber(type);
    case kp::TTypeKind::tkChar:
    case kp::TTypeKind::tkWChar:
      return "the character's code";
    case kp::TTypeKind::tkEnumeration:
      return Choice(type.enumNames);
    case kp::TTypeKind::tkSet:
      // compType is read without a test, so a set's type information has to point to the type of
      // its members.
      return "members of " + Choice(type.compType->enumNames) + ", joined by \",\"";
    case kp::TTypeKind::tkFloat:
      return "a number";
    case kp::TTypeKind::tkString:
    case kp::TTypeKind::tkLString:
    case kp::TTypeKind::tkWString:
      return "the text as it is";
    case kp::TTypeKind::tkVariant:
      return "the text of the value it holds";
    default:
      return "";  // the kinds without a text form, said by WhyNeverStored
  }
}

// Why a path that names `prop` stores nothing that comes back; empty when it does.
std::string WhyNeverStored(const kp::TPropInfo& prop) {
  // The first reason that applies wins: a property whose kind has no text form is reported by that
  // kind even when it also lacks a getter or setter.
  if (const char* kind = kp::KindWithoutTextForm(prop.type->kind)) return std::string("never comes back: ") + kind;
  if (!prop.get) return "never comes back: it cannot be read";
  if (!prop.set) return "never comes back: it is read-only";
  if (!prop.loadable) return "never loaded from a store";
  return "";
}

// Whether `info` or one of its ancestors publishes a property.
bool PublishesAny(const kp::TClassInfo* info) {
  // A null `info` gives false, so ClassCell can pass the parent of a class that has none.
  for (; info; info = info->parent) {
    if (!info->properties.empty()) return true;
  }
  return false;
}

// The class, and the class it takes the rest of its properties from.
std::string ClassCell(const kp::TClassInfo& info) {
  std::string cell = Code(info.name);
  // The cell names the direct parent even when only a more distant ancestor publishes something.
  if (PublishesAny(info.parent)) cell += ", based on " + Code(info.parent->name);
  return cell;
}

}  // namespace

std::string PublishedTable(const std::vector<const kp::TClassInfo*>& classes) {
  std::string table = "| class | property | type | stored as |\n|---|---|---|---|\n";
  for (const kp::TClassInfo* info : classes) {
    std::string classCell = ClassCell(*info);
    // Without this row a class that adds no property would vanish from the table, and with it the
    // base it takes its properties from.
    if (info->properties.empty()) {
      table += "| " + classCell + " | (none of its own) | | |\n";
      continue;
    }
    for (const kp::TPropInfo& prop : info->properties) {
      std::string why = WhyNeverStored(prop);
      table += "| " + classCell + " | " + Code(prop.name) + " | " + Code(prop.type->name) + " | " +
               (why.empty() ? StoredText(*prop.type) : why) + " |\n";
      // Later rows of the same class start with an empty cell, so the name stands on the first one
      // only.
      classCell.clear();
    }
  }
  return table;
}

}  // namespace readme
