// The root of the class tree. Every object knows its class information, and
// the classes that publish properties derive from TPersistent. This is all a
// class needs to declare itself with KEEPWISE_PUBLISHED_CLASS; what classes
// publish, and the type information behind it, is in published.h, so that
// code which only holds objects (a string list, a store) does without it.
#pragma once

#include <string>

#include <keepwise/platform/core/export.h>

namespace keepwise::platform {

struct TClassInfo;

class KEEPWISE_EXPORT TObject {
 public:
  using KeepwisePublishedClass = TObject;  // the class that published itself last in the ancestry
  virtual ~TObject() = default;
  // The class name alone, known without building the class information, so a
  // class may publish a reference to its own class.
  static constexpr const char* StaticClassName() { return "TObject"; }
  static const TClassInfo& StaticClassInfo();
  virtual const TClassInfo& ClassInfo() const { return StaticClassInfo(); }
  const std::string& ClassName() const;
};

// Objects that publish properties.
class KEEPWISE_EXPORT TPersistent : public TObject {
 public:
  using KeepwisePublishedClass = TPersistent;
  static constexpr const char* StaticClassName() { return "TPersistent"; }
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

}  // namespace keepwise::platform

// Declares, inside a class, that the class publishes properties; its
// KEEPWISE_PUBLISH_CLASS (published.h), in one .cc file, then says which and
// makes the class information. A class that declares this and is never
// published fails to link with an undefined reference that names the missing
// macro: "Class::KeepwiseClassInfo_add_KEEPWISE_PUBLISH_CLASS_to_one_cc_file()".
#define KEEPWISE_PUBLISHED_CLASS(Class)                                                           \
 public:                                                                                         \
  using KeepwisePublishedClass = Class;                                                          \
  static constexpr const char* StaticClassName() { return #Class; }                              \
  static const ::keepwise::platform::TClassInfo& StaticClassInfo() {                             \
    return KeepwiseClassInfo_add_KEEPWISE_PUBLISH_CLASS_to_one_cc_file();                        \
  }                                                                                              \
  const ::keepwise::platform::TClassInfo& ClassInfo() const override { return StaticClassInfo(); } \
                                                                                                 \
 private:                                                                                        \
  static const ::keepwise::platform::TClassInfo& KeepwiseClassInfo_add_KEEPWISE_PUBLISH_CLASS_to_one_cc_file();
