// Names as text, bindPath against a real omniNames, and the root reference.
#include "bed.h"
#include "ns_name.h"
#include "ns_root.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using Components = std::vector<std::pair<std::string, std::string>>;

// Flattens a name into (id, kind) pairs so whole names can be compared with EXPECT_EQ and printed
// when they differ.
Components components(const CosNaming::Name& name) {
  Components out;
  for (CORBA::ULong i = 0; i < name.length(); ++i)
    out.emplace_back(name[i].id.in(), name[i].kind.in());
  return out;
}

// The cases show the rules for reading text. "." separates components and "-" splits a component
// into id and kind, as in "a-b.c" giving (a, b) then (c, ""). "/" makes the next character
// literal, so "x/.y/-z" is one id "x.y-z". A trailing "/" is dropped, and "//" is a single "/".
// Spaces stay in the text. Empty text gives one empty component. A 500-character id and kind come
// through whole.
TEST(CreateNSName, ReadsEveryText) {
  const std::string long_id(500, 'x');
  const struct {
    std::string text;
    Components expected;
  } cases[] = {
      {"", {{"", ""}}},
      {"a.", {{"a", ""}, {"", ""}}},
      {".a", {{"", ""}, {"a", ""}}},
      {"-k", {{"", "k"}}},
      {"a-b-c", {{"b", "c"}}},
      {"a-b.c", {{"a", "b"}, {"c", ""}}},
      {"a/", {{"a", ""}}},
      {"/x", {{"x", ""}}},
      {"//", {{"/", ""}}},
      {"x/.y/-z", {{"x.y-z", ""}}},
      {"a/.b-c/-d", {{"a.b", "c-d"}}},
      {"gateways.archive-proxy", {{"gateways", ""}, {"archive", "proxy"}}},
      {"two words.a b-c d", {{"two words", ""}, {"a b", "c d"}}},
      {long_id + "-" + long_id, {{long_id, long_id}}},
  };
  for (const auto& c : cases) {
    CosNaming::Name_var name = createNSName(c.text.c_str());
    EXPECT_EQ(components(name.in()), c.expected) << "text '" << c.text << "'";
  }
  // Null text is read the same as empty text: one component with empty id and kind.
  CosNaming::Name_var from_null = createNSName(nullptr);
  EXPECT_EQ(components(from_null.in()), (Components{{"", ""}}));
}

// Each component prints as two indented lines, its index with id, then its index with kind. An
// empty name prints nothing at all.
TEST(CreateNSName, PrintsTwoLinesPerComponent) {
  std::ostringstream one, two, none;
  one << createNSName("a-b");
  EXPECT_EQ(one.str(), "  [0].id='a'\n  [0].kind='b'\n");
  two << createNSName("x.y-z");
  EXPECT_EQ(two.str(), "  [0].id='x'\n  [0].kind=''\n  [1].id='y'\n  [1].kind='z'\n");
  CosNaming::Name empty;
  none << empty;
  EXPECT_EQ(none.str(), "");
}

// Each TEST_F builds a new fixture object, so every test gets its own NameServer. Bindings never
// carry over from one test to the next.
class BindPath : public ::testing::Test {
 protected:
  bed::NameServer names;
  CosNaming::NamingContext_ptr root() { return names.root(); }

  // Any object will do as the thing bound: the root context itself.
  CORBA::Object_ptr object() { return root(); }

  // object() binds the root itself, so a name bound by bindPath should resolve to an object
  // equivalent to the root.
  bool resolves_to_root(const char* text) {
    CORBA::Object_var got = root()->resolve(createNSName(text).in());
    return got->_is_equivalent(root());
  }
};

// Row i sets up the contexts that already exist: none for p0, "p1" for p1, and "p1"'s counterpart
// plus "p2.b" for p2. bindPath must create only the missing ones and bind "c" under them, without
// failing on contexts that are already there.
TEST_F(BindPath, CreatesMissingContextsWhateverExists) {
  // None, one or two of the three-component name's contexts exist.
  const char* const prefixes[][2] = {{nullptr, nullptr}, {"p1", nullptr}, {"p2", "p2.b"}};
  const char* const names_[] = {"p0.b.c", "p1.b.c", "p2.b.c"};
  for (int i = 0; i < 3; ++i) {
    for (const char* prefix : prefixes[i])
      if (prefix) CosNaming::NamingContext_var c = root()->bind_new_context(createNSName(prefix).in());
    bindPath(root(), createNSName(names_[i]).in(), object());
    EXPECT_TRUE(resolves_to_root(names_[i])) << names_[i];
  }
}

// Without the fourth argument, binding an existing full name throws AlreadyBound. With 1 it
// replaces the old binding, as the resolve below shows.
TEST_F(BindPath, AlreadyBoundUnlessRebind) {
  bindPath(root(), createNSName("gw.one-proxy").in(), object());
  EXPECT_THROW(bindPath(root(), createNSName("gw.one-proxy").in(), object()),
               CosNaming::NamingContext::AlreadyBound);

  // A rebind replaces the binding: here by a context, seen in the listing.
  CosNaming::NamingContext_var other = root()->new_context();
  bindPath(root(), createNSName("gw.one-proxy").in(), other.in(), 1);
  CORBA::Object_var got = root()->resolve(createNSName("gw.one-proxy").in());
  EXPECT_TRUE(got->_is_equivalent(other.in()));

  // Rebinding a name whose contexts are missing creates them too.
  bindPath(root(), createNSName("fresh.ctx.name").in(), object(), 1);
  EXPECT_TRUE(resolves_to_root("fresh.ctx.name"));

  // nameclt, a client of its own, sees the binding.
  bed::Process nameclt({"/usr/bin/nameclt", "-ORBInitRef", "NameService=" + names.corbaloc(),
                        "list", "gw"});
  EXPECT_EQ(nameclt.wait(), 0);
  EXPECT_NE(nameclt.out().find("one.proxy"), std::string::npos) << nameclt.out();
}

TEST_F(BindPath, OtherFailuresReachTheCaller) {
  CosNaming::Name empty;
  EXPECT_THROW(bindPath(root(), empty, object()), CosNaming::NamingContext::InvalidName);
  // An object, not a context, where the path needs one.
  bindPath(root(), createNSName("leaf").in(), object());
  EXPECT_THROW(bindPath(root(), createNSName("leaf.x").in(), object()),
               CosNaming::NamingContext::NotFound);
}

// read_first_word tells a file it cannot open apart from one with no word, whether empty or
// whitespace only. It skips leading blanks and stops at the next one, so "  first second" gives
// "first".
TEST(RootReference, FileAndTextFailuresAreClear) {
  const std::string dir = bed::make_temp_dir("ref");
  std::string word;
  EXPECT_EQ(read_first_word(dir + "/missing", word), WordRead::cannot_open);
  bed::write_file(dir + "/empty", "");
  EXPECT_EQ(read_first_word(dir + "/empty", word), WordRead::no_word);
  bed::write_file(dir + "/blank", " \n\t\n");
  EXPECT_EQ(read_first_word(dir + "/blank", word), WordRead::no_word);
  bed::write_file(dir + "/two", "  first second\n");
  EXPECT_EQ(read_first_word(dir + "/two", word), WordRead::ok);
  EXPECT_EQ(word, "first");

  // Text that is not a reference fails at the convert step with a system exception. The bare
  // prefix "IOR:" fails the same way.
  EXPECT_EQ(resolve_root(bed::orb(), "not-a-reference").step, RootStep::convert_system);
  EXPECT_EQ(resolve_root(bed::orb(), "IOR:").step, RootStep::convert_system);
}

TEST(RootReference, NarrowsOnlyANamingContext) {
  bed::NameServer names;
  RootResult ok = resolve_root(bed::orb(), names.corbaloc());
  ASSERT_EQ(ok.step, RootStep::ok);
  EXPECT_FALSE(CORBA::is_nil(ok.context));

  // A live object of another interface: omniNames' own object under a key
  // that is no context.
  const std::string wrong = "corbaloc::127.0.0.1:" + std::to_string(names.port()) + "/NoSuchKey";
  RootResult bad = resolve_root(bed::orb(), wrong);
  // Either a system exception while narrowing or a nil result is accepted. Only success would fail
  // the test.
  EXPECT_TRUE(bad.step == RootStep::narrow_system || bad.step == RootStep::narrow_nil);
  EXPECT_NE(bad.step, RootStep::ok);
}

}  // namespace
