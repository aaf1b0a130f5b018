// Reading the [drivers] section: controllers, drivers with their protocols and
// children, and the console variables. Everything is checked here, so Install
// builds without faults.

#include <algorithm>
#include <cctype>

#include "host/device_path/device_path_text.h"
#include "host/machine/drivers/drivers.h"
#include "host/machine/drivers/drivers_internal.h"

namespace host::drivers {
namespace {

// Turns the drivers table into a checked Description and keeps it for the running model. Load
// hands the table to a SectionReader, which takes controllers, drivers and console variables in
// turn, making UCS-2 of texts and bytes of device paths. A helper that finds a fault records it in
// the shared MachineReader and returns false, and that false travels straight up to Load. gLoaded
// is replaced once the whole section has passed, so a failed read leaves it as it was. Within a
// driver the languages are settled first, because its texts are checked against them.
Description gLoaded;

std::u16string Wide(const std::string &text) {
  std::u16string out;
  // UTF-8 to UCS-2; the texts are names and paths, so the BMP is enough.
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    char32_t code = c;
    // The mask strips the length bits of the lead byte, and each continuation byte then adds six
    // bits. For é, bytes C3 A9, extra is 1, the mask 0x1F keeps 3, and 3 << 6 | 0x29 gives U+00E9.
    // A sequence cut off by the end of the text yields what was gathered so far.
    size_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra) code = c & (0x3F >> extra);
    for (size_t k = 1; k <= extra && i + k < text.size(); ++k) code = code << 6 | (text[i + k] & 0x3F);
    i += extra + 1;
    out.push_back(code > 0xFFFF ? u'?' : static_cast<char16_t>(code));
  }
  return out;
}

std::string Lower(std::string text) {
  for (char &c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

// ISO 639-2 codes of the primary language subtags a machine file may use.
constexpr std::pair<const char *, const char *> kIsoCodes[] = {
    {"en", "eng"}, {"fr", "fra"}, {"de", "deu"}, {"es", "spa"}, {"it", "ita"}, {"ja", "jpn"},
    {"zh", "zho"}, {"pt", "por"}, {"ru", "rus"}, {"ko", "kor"}, {"nl", "nld"}, {"sv", "swe"},
};

// Compares the part before the first hyphen in lower case, so zh-Hant and ZH both give zho. A
// language outside the table gives nullptr, on which Driver rejects the section.
const char *IsoCodeOf(const std::string &language) {
  const std::string primary = Lower(language.substr(0, language.find('-')));
  for (const auto &[rfc, iso] : kIsoCodes)
    if (primary == rfc) return iso;
  return nullptr;
}

// Results go out through pointers and may be half filled after a false return; Load then drops its
// whole Description.
class SectionReader {
 public:
  explicit SectionReader(MachineReader &reader) : R(reader) {}

  bool Section(const toml::table &t, Description *out) {
    if (!R.OnlyKeys(t, {"connect", "controller", "driver", "console"}) || !R.Bool(t, "connect", &out->Connect))
      return false;
    if (const toml::array *list = R.Tables(t, "controller"))
      for (const toml::node &item : *list) {
        DeviceSpec device;
        if (!Device(*item.as_table(), false, &device)) return false;
        out->Controllers.push_back(std::move(device));
      }
    if (const toml::array *list = R.Tables(t, "driver"))
      for (const toml::node &item : *list) {
        DriverSpec driver;
        if (!Driver(*item.as_table(), &driver)) return false;
        out->Drivers.push_back(std::move(driver));
      }
    if (const toml::table *console = R.Table(t, "console")) {
      if (!Console(*console, &out->Variables)) return false;
    }
    // A null list or table above can mean an absent key or a recorded type error; asking the
    // reader here keeps the second from passing as the first.
    return R.Ok();
  }

 private:
  // A whole path (relative: its nodes alone, without the end node).
  bool Path(const toml::node &at, const std::string &text, bool relative, device_path::PathBytes *out) {
    device_path::PathBytes bytes;
    if (text.empty() || !device_path::TextToPath(Wide(text), &bytes)) {
      R.Fail(at, "'" + text + "' is not a device path");
      return false;
    }
    // The end node is four bytes. A child's nodes are later put behind its controller's, and the
    // end node is added after both.
    if (relative) bytes.resize(bytes.size() - 4);
    *out = std::move(bytes);
    return true;
  }

  bool Strings(const toml::table &t, std::string_view key, std::vector<std::string> *out) {
    const toml::node *node = t.get(key);
    if (!node) return true;
    const toml::array *array = node->as_array();
    if (!array) {
      R.Fail(*node, "'" + std::string(key) + "' must be an array of strings");
      return false;
    }
    for (const toml::node &item : *array) {
      if (!item.as_string()) {
        R.Fail(item, "'" + std::string(key) + "' must be an array of strings");
        return false;
      }
      out->push_back(item.as_string()->get());
    }
    return true;
  }

  // A list drawn from 1 and 2: which versions of a protocol the driver has.
  bool Versions(const toml::table &t, std::string_view key, bool *one, bool *two) {
    const toml::node *node = t.get(key);
    // Without the key the defaults in DriverSpec stand. With it both flags start from false, so
    // [2] leaves just the second version and an empty list turns both off.
    if (!node) return true;
    const toml::array *array = node->as_array();
    *one = *two = false;
    // The array pointer doubles as the verdict: it is null for a value of another type and set to
    // null on a bad item, so one message covers both.
    for (size_t i = 0; array && i < array->size(); ++i) {
      const auto *v = (*array)[i].as_integer();
      if (!v || (v->get() != 1 && v->get() != 2)) {
        array = nullptr;
        break;
      }
      (v->get() == 1 ? *one : *two) = true;
    }
    if (!array) R.Fail(*node, "'" + std::string(key) + "' must list versions 1 and/or 2");
    return array != nullptr;
  }

  // A plain string stands for all languages, while a table is read in the driver's language order.
  // An absent key succeeds and leaves the text empty; an empty string still counts as a text,
  // since HasAny is set.
  bool Text(const toml::table &t, std::string_view key, const std::vector<std::string> &languages, LangText *out) {
    const toml::node *node = t.get(key);
    if (!node) return true;
    if (const auto *s = node->as_string()) {
      out->Any = Wide(s->get());
      out->HasAny = true;
      return true;
    }
    const toml::table *table = node->as_table();
    if (!table) {
      R.Fail(*node, "'" + std::string(key) + "' must be a string or a table of texts by language");
      return false;
    }
    for (const std::string &language : languages)
      if (const toml::node *text = table->get(language)) {
        if (!text->as_string()) {
          R.Fail(*text, "'" + language + "' must be a string");
          return false;
        }
        out->ByLanguage.push_back({language, Wide(text->as_string()->get())});
      }
    // The loop above does not see keys outside the driver's languages, so a second pass rejects
    // them; otherwise a mistyped code would vanish silently.
    for (const auto &[language, text] : *table)
      if (std::find(languages.begin(), languages.end(), std::string(language.str())) == languages.end()) {
        R.Fail(text, "'" + std::string(language.str()) + "' is not one of the driver's languages");
        return false;
      }
    return true;
  }

  // Serves controllers and children. A child may have a name and its path is relative. The
  // languages must be passed when child is true, because they are dereferenced without a check.
  bool Device(const toml::table &t, bool child, DeviceSpec *out, const std::vector<std::string> *languages = nullptr) {
    if (!R.OnlyKeys(t, child ? std::initializer_list<std::string_view>{"path", "name", "console", "config_access"}
                             : std::initializer_list<std::string_view>{"path", "console", "config_access"}) ||
        !R.String(t, "path", &out->PathText, true) || !Path(*t.get("path"), out->PathText, child, &out->Nodes) ||
        !R.Bool(t, "config_access", &out->ConfigAccess))
      return false;
    // Path has already dropped the end node for a child; doing so here for a controller leaves
    // Nodes in the same form for both.
    if (!child) out->Nodes.resize(out->Nodes.size() - 4);
    if (child && !Text(t, "name", *languages, &out->Name)) return false;
    std::vector<std::string> marks;
    if (!Strings(t, "console", &marks)) return false;
    for (const std::string &mark : marks) {
      // Marks are bits that combine: in and out give 1 | 2 = 3, and a repeated mark changes
      // nothing. An unknown word maps to 0, which no mark uses.
      const unsigned bit = mark == "in" ? 1u * MarkIn : mark == "out" ? 1u * MarkOut : mark == "err" ? 1u * MarkErr : 0u;
      if (!bit) {
        R.Fail(*t.get("console"), "console marks are \"in\", \"out\" and \"err\", not '" + mark + "'");
        return false;
      }
      out->Console |= bit;
    }
    return true;
  }

  // An absent key keeps the value already in out, so the caller sets its default beforehand. An
  // unknown word fails with the list of accepted ones.
  template <typename Enum, size_t N>
  bool Choice(const toml::table &t, std::string_view key, const std::pair<const char *, Enum> (&choices)[N],
              Enum *out) {
    std::string text;
    if (!t.get(key)) return true;
    if (!R.String(t, key, &text)) return false;
    for (const auto &[name, value] : choices)
      if (text == name) {
        *out = value;
        return true;
      }
    std::string list;
    for (const auto &[name, value] : choices) list += (list.empty() ? "" : ", ") + std::string(name);
    R.Fail(*t.get(key), "'" + std::string(key) + "' is one of " + list + ", not '" + text + "'");
    return false;
  }

  bool Driver(const toml::table &t, DriverSpec *d) {
    if (!R.OnlyKeys(t, {"name", "languages", "version", "kind", "binds", "adopt", "exclusive", "controller_name",
                        "child", "image", "debug", "debug_path", "file", "component_name", "configuration",
                        "config_action", "options_valid", "defaults", "diagnostics", "diagnose", "diagnostic_text",
                        "unload", "refuse_stop", "efi_version"}))
      return false;
    const toml::node *name = t.get("name");
    if (!name) {
      R.Fail(t, "missing key 'name'");
      return false;
    }
    if (!Strings(t, "languages", &d->Languages)) return false;
    if (d->Languages.empty()) {
      // The keys of a name table serve as languages, in the order the table yields them. The first
      // one matters, as DriverHandleByName compares the name in that language.
      if (const toml::table *byLanguage = name->as_table())
        for (const auto &[language, text] : *byLanguage) d->Languages.push_back(std::string(language.str()));
      else
        d->Languages.push_back("en");
    }
    // Fills IsoLanguages index for index with Languages; LanguageOf in the running model depends
    // on that pairing.
    for (const std::string &language : d->Languages) {
      const char *iso = IsoCodeOf(language);
      if (!iso) {
        R.Fail(t.get("languages") ? *t.get("languages") : *name, "no ISO 639-2 code is known for '" + language + "'");
        return false;
      }
      d->IsoLanguages.push_back(iso);
    }
    if (!Text(t, "name", d->Languages, &d->Name)) return false;
    // Catches an empty name table. Past this point Languages is not empty either, which
    // DriverHandleByName relies on.
    if (!d->Name.HasAny && d->Name.ByLanguage.empty()) {
      R.Fail(*name, "the driver needs a name");
      return false;
    }
    static constexpr std::pair<const char *, bool> kKinds[] = {{"device", false}, {"bus", true}};
    static constexpr std::pair<const char *, ImageKind> kImages[] = {
        {"pe32", ImageKind::Pe32}, {"pe32+", ImageKind::Pe32Plus}, {"te", ImageKind::Te}};
    static constexpr std::pair<const char *, DebugKind> kDebug[] = {
        {"none", DebugKind::None}, {"nb10", DebugKind::Nb10}, {"rsds", DebugKind::Rsds}, {"mtoc", DebugKind::Mtoc}};
    static constexpr std::pair<const char *, UINT32> kActions[] = {
        {"none", 0}, {"stop", 1}, {"restart", 2}, {"reboot", 3}};
    std::string file;
    if (!R.UintAs(t, "version", &d->Version) || !Choice(t, "kind", kKinds, &d->Bus) ||
        !R.Bool(t, "adopt", &d->Adopt) ||
        !R.Bool(t, "exclusive", &d->Exclusive) || !Text(t, "controller_name", d->Languages, &d->ControllerName) ||
        !Choice(t, "image", kImages, &d->Image) || !R.String(t, "debug_path", &d->DebugPath) ||
        !R.String(t, "file", &file) || !Versions(t, "component_name", &d->ComponentName1, &d->ComponentName2) ||
        !Versions(t, "configuration", &d->Configuration1, &d->Configuration2) ||
        !Choice(t, "config_action", kActions, &d->ConfigAction) || !R.Bool(t, "options_valid", &d->OptionsValid) ||
        !Versions(t, "diagnostics", &d->Diagnostics1, &d->Diagnostics2) ||
        !Text(t, "diagnostic_text", d->Languages, &d->DiagnosticText) || !R.Bool(t, "unload", &d->Unload) || !R.Bool(t, "refuse_stop", &d->RefuseStop))
      return false;
    d->File = Wide(file);
    // A debug path alone implies an RSDS entry, so this default is set once the path is known and
    // before an explicit kind may override it.
    d->Debug = d->DebugPath.empty() ? DebugKind::None : DebugKind::Rsds;
    if (!Choice(t, "debug", kDebug, &d->Debug)) return false;
    if (d->DebugPath.size() > 1024) {
      R.Fail(*t.get("debug_path"), "'debug_path' is longer than 1024 characters");
      return false;
    }
    // The default is None when there is no path, so getting here means the debug key was written
    // and its node can be dereferenced.
    if (d->Debug != DebugKind::None && d->DebugPath.empty()) {
      R.Fail(*t.get("debug"), "a debug entry needs 'debug_path'");
      return false;
    }
    // The flag records that the key is there, since 0 is also a value the version may have.
    if (t.get("efi_version")) {
      d->HasEfiVersion = true;
      if (!R.UintAs(t, "efi_version", &d->EfiVersion)) return false;
    }
    if (const toml::node *defaults = t.get("defaults")) {
      const toml::array *array = defaults->as_array();
      // A null array marks failure, as in Versions. TOML integers are signed 64-bit, so the range
      // is checked before narrowing: 4294967295 passes, 4294967296 and -1 do not.
      for (size_t i = 0; array && i < array->size(); ++i) {
        const auto *v = (*array)[i].as_integer();
        if (!v || v->get() < 0 || v->get() > 0xFFFFFFFFll) {
          array = nullptr;
          break;
        }
        d->DefaultTypes.push_back(static_cast<UINT32>(v->get()));
      }
      if (!array) {
        R.Fail(*defaults, "'defaults' must list default types (0 to 0xFFFFFFFF)");
        return false;
      }
    }
    // RunDiagnostics indexes Results by the diagnostic type, so standard, extended and
    // manufacturing must stay at 0, 1 and 2. Types left out remain Unsupported.
    if (const toml::table *diagnose = R.Table(t, "diagnose")) {
      static constexpr std::pair<const char *, DiagnosticResult> kResults[] = {
          {"unsupported", DiagnosticResult::Unsupported},
          {"passed", DiagnosticResult::Passed},
          {"failed", DiagnosticResult::Failed}};
      if (!R.OnlyKeys(*diagnose, {"standard", "extended", "manufacturing"}) ||
          !Choice(*diagnose, "standard", kResults, &d->Results[0]) ||
          !Choice(*diagnose, "extended", kResults, &d->Results[1]) ||
          !Choice(*diagnose, "manufacturing", kResults, &d->Results[2]))
        return false;
    } else if (!R.Ok()) {
      return false;
    }
    if (!Binds(t, d)) return false;
    if (const toml::array *children = R.Tables(t, "child")) {
      if (!d->Bus) {
        R.Fail(*t.get("child"), "only a bus driver makes children (kind = \"bus\")");
        return false;
      }
      for (const toml::node &item : *children) {
        DeviceSpec child;
        if (!Device(*item.as_table(), true, &child, &d->Languages)) return false;
        d->Children.push_back(std::move(child));
      }
    } else if (!R.Ok()) {
      return false;
    }
    if (d->Adopt && !d->Bus) {
      R.Fail(*t.get("adopt"), "only a bus driver adopts children (kind = \"bus\")");
      return false;
    }
    return true;
  }

  // Each bind is a path, or a table with the path and the controller's name.
  bool Binds(const toml::table &t, DriverSpec *d) {
    const toml::node *node = t.get("binds");
    if (!node) return true;
    const toml::array *array = node->as_array();
    if (!array) {
      R.Fail(*node, "'binds' must be an array of paths or {path, name} tables");
      return false;
    }
    // An accepted item adds one element to BindTexts, Binds and BindNames alike. They must stay
    // the same length, because the running model finds a bind's name by its index. A bare path
    // adds an empty name.
    for (const toml::node &item : *array) {
      std::string text;
      LangText name;
      if (const auto *s = item.as_string()) {
        text = s->get();
      } else if (const toml::table *bind = item.as_table()) {
        if (!R.OnlyKeys(*bind, {"path", "name"}) || !R.String(*bind, "path", &text, true) ||
            !Text(*bind, "name", d->Languages, &name))
          return false;
      } else {
        R.Fail(item, "'binds' must be an array of paths or {path, name} tables");
        return false;
      }
      device_path::PathBytes path;
      if (!Path(item, text, false, &path)) return false;
      d->BindTexts.push_back(text);
      d->Binds.push_back(std::move(path));
      d->BindNames.push_back(std::move(name));
    }
    return true;
  }

  bool Console(const toml::table &t, std::vector<ConsoleVariable> *out) {
    static constexpr const char *kNames[] = {"ConIn", "ConOut", "ErrOut", "ConInDev", "ConOutDev", "ErrOutDev"};
    // Unknown names are rejected first. The second loop then goes by kNames, so the variables come
    // out in that fixed order, not the file's.
    for (const auto &[key, value] : t) {
      const std::string_view name = key.str();
      if (std::none_of(std::begin(kNames), std::end(kNames), [&](const char *n) { return name == n; })) {
        R.Fail(value, "unknown console variable '" + std::string(name) + "'");
        return false;
      }
    }
    for (const char *name : kNames) {
      if (!t.get(name)) continue;
      ConsoleVariable variable{Wide(name), {}};
      // Bytes as they stand (a damaged variable), or device paths.
      if (t.get(name)->as_string()) {
        if (!R.Bytes(t, name, &variable.Path)) return false;
        out->push_back(std::move(variable));
        continue;
      }
      std::vector<std::string> texts;
      if (!Strings(t, name, &texts)) return false;
      // A parsed path closes with 7F FF 04 00. In all but the last, the subtype at size - 3 turns
      // from FF to 01, so two paths give one value with 7F 01 04 00 between them and 7F FF 04 00
      // at the close. An empty array gives an empty value.
      for (size_t i = 0; i < texts.size(); ++i) {
        device_path::PathBytes path;
        if (!Path(*t.get(name), texts[i], false, &path)) return false;
        // Instances are joined with the end-of-instance node.
        if (i + 1 < texts.size()) path[path.size() - 3] = 0x01;
        variable.Path.insert(variable.Path.end(), path.begin(), path.end());
      }
      out->push_back(std::move(variable));
    }
    return true;
  }

  MachineReader &R;
};

bool Load(const toml::node &section, MachineReader &reader) {
  const toml::table *table = section.as_table();
  if (!table) {
    reader.Fail(section, "'drivers' must be a table");
    return false;
  }
  Description description;
  if (!SectionReader(reader).Section(*table, &description)) return false;
  gLoaded = std::move(description);
  return true;
}

void Clear() { gLoaded = {}; }

}  // namespace

// An exact code wins over the text without a language. The pointer leads into this object and
// lasts no longer than its texts.
const std::u16string *LangText::For(const std::string &language) const {
  for (const auto &[code, text] : ByLanguage)
    if (code == language) return &text;
  return HasAny ? &Any : nullptr;
}

// The running model keeps pointers to the specs in here, so the description must not be replaced
// or cleared while its drivers are in use.
Description &Loaded() { return gLoaded; }

void Install();

}  // namespace host::drivers

namespace host {

// Load and Clear have internal linkage and are reached through this table. The extern declaration
// in drivers.h gives the table itself external linkage, which a const object would not have by
// default.
const MachinePiece kDriversPiece = {"drivers", drivers::Load, drivers::Install, drivers::Clear};

}  // namespace host
