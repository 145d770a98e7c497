// The Python module qx: the codec layer (qx/codec) for Python programs.
//
// A Layout and a Codeplug are held as they are in C++; blocks, entries,
// lists and items are views that name their place (block, list, index) and
// keep their codeplug alive. A view checks its place on every access, and a
// view taken before an entry, list or item of its block was removed refuses
// to be used (qx.UsageError), so that it never reads another slot than the
// one it was taken for.
//
// Values: numbers are ints; a character field reads as a one-character str
// when its code is printable ASCII and as an int otherwise (the data
// document's rule) and takes either; a text reads as a str whose characters
// are its byte codes (latin-1) and takes a str of such characters or bytes.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qx/codec/codec.h"

namespace py = pybind11;

namespace {

// The Python exception classes, made once at import.
struct Exceptions {
  // Each pointer is borrowed from the module, which holds a reference to the class from the moment
  // make() adds it, so the pointers stay valid while the module lives. base is the parent of the
  // other five, and ExceptionFor falls back to it.
  PyObject* base = nullptr;
  PyObject* usage = nullptr;
  PyObject* document = nullptr;
  PyObject* image = nullptr;
  PyObject* doesNotFit = nullptr;
  PyObject* file = nullptr;
};
// Filled once in PYBIND11_MODULE before the exception translator is registered, so RaiseError
// never reads a null class pointer for an error raised after import.
Exceptions g_exceptions;

// Maps each of the five ErrorKind values to its subclass. A kind value that none of the cases
// names leaves the switch and gets the base qx.Error.
PyObject* ExceptionFor(qx::ErrorKind kind) {
  switch (kind) {
    case qx::ErrorKind::Usage:
      return g_exceptions.usage;
    case qx::ErrorKind::Document:
      return g_exceptions.document;
    case qx::ErrorKind::Image:
      return g_exceptions.image;
    case qx::ErrorKind::DoesNotFit:
      return g_exceptions.doesNotFit;
    case qx::ErrorKind::InputOutput:
      return g_exceptions.file;
  }
  return g_exceptions.base;
}

// A negative value means "not known" and becomes None. Zero and positive values pass through as
// ints: where.entry == -1 gives None, and 0 gives 0.
py::object OptionalLong(long value) { return value < 0 ? py::none() : py::object(py::int_(value)); }
// An empty string means "not known": "" gives None, any other text gives a str.
py::object OptionalText(const std::string& text) {
  return text.empty() ? py::none() : py::object(py::str(text));
}

// Raises the Python exception of error's kind, its message the C++ message
// and where it was found as attributes.
void RaiseError(const qx::Error& error) {
  // The class belongs to the module, so it is borrowed (a reference is added) rather than stolen;
  // stealing would drop the module's own reference when this object dies.
  py::object type = py::reinterpret_borrow<py::object>(ExceptionFor(error.kind()));
  // Calling the class with the message makes str(e) equal to the C++ what(). The place attributes
  // are set on the instance afterwards, so every subclass carries the same eight attributes.
  py::object instance = type(py::str(error.what()));
  const qx::ErrorPlace& where = error.where();
  instance.attr("file") = OptionalText(where.file);
  instance.attr("json_path") = OptionalText(where.jsonPath);
  instance.attr("block") = OptionalText(where.block);
  instance.attr("entry") = OptionalLong(where.entry);
  instance.attr("list") = OptionalLong(where.list);
  instance.attr("item") = OptionalLong(where.item);
  instance.attr("field") = OptionalText(where.field);
  // A negative offset stands for "no image offset" and reads as None, by the same rule
  // OptionalLong applies.
  instance.attr("offset") =
      where.imageOffset < 0 ? py::none() : py::object(py::int_(where.imageOffset));
  // Sets the pending Python exception to this very instance, with its attributes. The translator
  // then returns normally, and pybind11 raises what is pending.
  PyErr_SetObject(type.ptr(), instance.ptr());
}

// A qx::Error of kind Usage, which the registered translator turns into qx.UsageError with no
// place attributes set.
[[noreturn]] void ThrowUsage(const std::string& message) {
  throw qx::Error(qx::ErrorKind::Usage, message);
}

// Bytes from any object that offers a contiguous buffer (bytes, bytearray,
// memoryview, array, mmap, ...). A read-only buffer is read in place (it stays
// exported, so unchanged, while this lives); a writable one is copied, so
// that another thread writing to it while the interpreter lock is released
// cannot change the bytes under the codec's feet.
class BufferBytes {
 public:
  // A str is refused by name before any buffer is asked for. PyBUF_SIMPLE asks for plain
  // contiguous bytes; when the exporter refuses, the Python error it set is raised as is.
  explicit BufferBytes(const py::handle& object) {
    if (PyUnicode_Check(object.ptr()))
      throw py::type_error("expected a bytes-like object, not str");
    if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_SIMPLE) != 0) throw py::error_already_set();
    // A writable buffer is copied and released at once, so the exporter is not held locked;
    // copied_ records that view_ is no longer held. A read-only buffer stays exported until the
    // destructor.
    if (!view_.readonly) {
      const auto* data = static_cast<const uint8_t*>(view_.buf);
      copy_.assign(data, data + view_.len);
      PyBuffer_Release(&view_);
      copied_ = true;
    }
  }
  // Releases only a buffer still held: a copied one was released in the constructor, and releasing
  // it twice would drop the exporter's count twice.
  ~BufferBytes() {
    if (!copied_) PyBuffer_Release(&view_);
  }
  // Copying is deleted because two copies of the same Py_buffer would each release it.
  BufferBytes(const BufferBytes&) = delete;
  BufferBytes& operator=(const BufferBytes&) = delete;

  // The view points either into copy_ or into the exporter's memory, so it is valid only while
  // this object lives. Callers keep the BufferBytes in scope across every use of the view.
  qx::ByteView view() const {
    if (copied_) return qx::ByteView(copy_);
    return qx::ByteView(static_cast<const uint8_t*>(view_.buf), static_cast<size_t>(view_.len));
  }

 private:
  // Zero-initialised so that the destructor's check and the move-free lifetime never meet an unset
  // buffer struct.
  Py_buffer view_{};
  qx::Bytes copy_;
  // True once copy_ holds the bytes and view_ has been released.
  bool copied_ = false;
};

// Copies the image into a new immutable Python bytes object of the same length.
py::bytes ToPyBytes(const qx::Bytes& bytes) {
  return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Matching is exact and case-sensitive: "cp", "full" and "exp" are taken, "CP" raises ValueError
// naming the value given.
qx::Packer ParsePacker(const std::string& name) {
  if (name == "cp") return qx::Packer::Cp;
  if (name == "full") return qx::Packer::Full;
  if (name == "exp") return qx::Packer::Exp;
  throw py::value_error("packer must be \"cp\", \"full\" or \"exp\", not \"" + name + "\"");
}

// A codeplug as Python holds it: the codeplug, a lock that the operations
// running without the interpreter lock take, and for each block a count of
// removals, which tells a view whether its place may have moved.
struct PyCodeplug {
  // The codeplug is taken by value and moved in, so a temporary from Unpack, FromDocument or
  // Migrate is never copied.
  explicit PyCodeplug(qx::Codeplug c) : cp(std::move(c)) {}

  // Every view and codeplug method that reads or writes cp takes mutex around the access; mutable
  // lets const methods lock it.
  qx::Codeplug cp;
  mutable std::mutex mutex;
  // Per block name, how many removals (item, entry, list, clear, CSV import) have happened; a
  // block never removed from has no key and counts as 0. Views compare it with the count they saw
  // when made.
  std::unordered_map<std::string, uint64_t> removals;

  // Uses find rather than operator[] so a const lookup never inserts a key; an unknown block
  // counts 0.
  uint64_t Removals(const std::string& block) const {
    auto it = removals.find(block);
    return it == removals.end() ? 0 : it->second;
  }
  // operator[] inserts 0 for a block seen for the first time, then counts this removal.
  void Removed(const std::string& block) { ++removals[block]; }
};
using CodeplugPtr = std::shared_ptr<PyCodeplug>;

// The block's description in the codeplug's layout, or KeyError with the name; the reference
// points into the layout, which lives as long as the codeplug.
const qx::BlockInfo& BlockOf(const PyCodeplug& c, const std::string& name) {
  const qx::BlockInfo* info = c.cp.layout().findBlock(name);
  if (info == nullptr) throw py::key_error(name);
  return *info;
}

// Python's index (negative counts from the end) into [0, count).
size_t NormalIndex(long long index, size_t count, const char* what) {
  // Python's rule: a negative index counts from the end. With count 3, -1 gives 2 and 2 stays 2,
  // while 3 and -4 (which becomes -1) raise IndexError. With count 0 every index raises.
  long long i = index < 0 ? index + static_cast<long long>(count) : index;
  if (i < 0 || static_cast<unsigned long long>(i) >= count)
    throw py::index_error(std::string(what) + " index out of range");
  return static_cast<size_t>(i);
}

// ---- values ----

py::object ToPython(const qx::Value& value) {
  // Dispatches first on the field's kind, then, for numbers, on the form the codec gives the value
  // in.
  switch (value.kind()) {
    case qx::FieldKind::Number:
      switch (value.form()) {
        case qx::ValueForm::Plain:
          // Plain bits give an int. The Integer form is a signed value and is widened to long long
          // so that negative numbers keep their sign.
          return py::int_(value.number());
        case qx::ValueForm::Integer:
          return py::int_(static_cast<long long>(value.integer()));
        case qx::ValueForm::Bool:
          return py::bool_(value.boolean());
        case qx::ValueForm::Label:
          return py::str(value.label());
        case qx::ValueForm::Decimal:
          // The codec's decimal text goes to decimal.Decimal, so the digits come out exact. The
          // import is looked up in sys.modules after its first call.
          return py::module_::import("decimal").attr("Decimal")(value.decimal());
        // {"raw": bits}, the same one-key shape PresentedFromPython takes back, so a value read
        // can be written back unchanged.
        case qx::ValueForm::Raw: {
          py::dict raw;
          raw["raw"] = py::int_(value.number());
          return std::move(raw);
        }
      }
      // A number form not named above reads as its plain bits.
      return py::int_(value.number());
    case qx::FieldKind::Char: {
      // Codes 0x20 to 0x7e read as a one-character str, others as an int: 65 gives "A", 10 gives
      // 10 and 0x7f gives 127. FromPython takes both forms back.
      const uint16_t code = value.code();
      if (code >= 0x20 && code <= 0x7e) return py::str(std::string(1, static_cast<char>(code)));
      return py::int_(code);
    }
    case qx::FieldKind::Text: {
      const std::string& text = value.text();
      PyObject* s =
          PyUnicode_DecodeLatin1(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
      if (s == nullptr) throw py::error_already_set();
      return py::reinterpret_steal<py::str>(s);
    }
  }
  // A field kind outside the three reads as None.
  return py::none();
}

// Whether a number field shows its bits as they are (unit aside): such a
// field reads as an int and takes only ints.
bool PlainNumber(const qx::FieldInfo& info) {
  // Only the unit is left out of the test because it changes nothing about the value. Such fields
  // take ints alone in FromPython and the direct getNumber path in ColumnValue.
  const qx::Presentation& p = info.presentation;
  return info.kind == qx::FieldKind::Number && p.labels.empty() && !p.boolean && !p.isSigned &&
         !p.bcd && p.scale.empty() && p.offset.empty();
}

// Raised as qx.DoesNotFitError by the translator.
[[noreturn]] void ThrowDoesNotFit(const std::string& message) {
  throw qx::Error(qx::ErrorKind::DoesNotFit, message);
}

// A Python int as an unsigned 32-bit number; refused, never truncated.
uint32_t ToUInt32(const py::handle& object, const std::string& field) {
  // bool is a subclass of int in Python, so it is checked first: True is refused rather than
  // stored as 1.
  if (PyBool_Check(object.ptr()) || !PyLong_Check(object.ptr()))
    throw py::type_error("field \"" + field + "\" takes an int, not " +
                         std::string(Py_TYPE(object.ptr())->tp_name));
  int overflow = 0;
  // The overflow flag is set instead of an error for ints beyond long long; -1 with an error
  // pending is a real failure and is raised as is.
  const long long n = PyLong_AsLongLongAndOverflow(object.ptr(), &overflow);
  if (n == -1 && PyErr_Occurred()) throw py::error_already_set();
  // The range is 0 to 4294967295: 2**32 and -1 are refused, and so is 2**70, which only sets the
  // overflow flag.
  if (overflow != 0 || n < 0 || n > static_cast<long long>(std::numeric_limits<uint32_t>::max()))
    ThrowDoesNotFit("field \"" + field + "\" cannot hold " + py::str(object).cast<std::string>());
  return static_cast<uint32_t>(n);
}

// A presented number field's value: bool, int, str (a label),
// decimal.Decimal, or {"raw": bits}. Never a float: it could not be exact.
qx::Value PresentedFromPython(const qx::FieldInfo& info, const py::handle& object) {
  // bool is tested before int, since True and False also pass PyLong_Check.
  PyObject* o = object.ptr();
  if (PyBool_Check(o)) return qx::Value::Bool(o == Py_True);
  if (PyLong_Check(o)) {
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (n == -1 && PyErr_Occurred()) throw py::error_already_set();
    // An int too big for long long goes on as a Decimal of its exact digits, leaving it to the
    // codec whether the field can hold it.
    if (overflow != 0) return qx::Value::Decimal(py::str(object).cast<std::string>());
    // 5 gives Number(5), while -3 and 2**40 give Integer, the signed form.
    if (n >= 0 && n <= static_cast<long long>(std::numeric_limits<uint32_t>::max())) {
      return qx::Value::Number(static_cast<uint32_t>(n));
    }
    return qx::Value::Integer(n);
  }
  // Any str goes on as a label; whether it names one of the field's labels is for the codec to
  // decide.
  if (PyUnicode_Check(o)) return qx::Value::Label(object.cast<std::string>());
  // A decimal.Decimal passes on as its str() digits. A float matches none of the branches and ends
  // in the TypeError below.
  if (py::isinstance(object, py::module_::import("decimal").attr("Decimal"))) {
    return qx::Value::Decimal(py::str(object).cast<std::string>());
  }
  // Only a dict with exactly the one key "raw" is taken, its value checked as an unsigned 32-bit
  // number: {"raw": -1} raises DoesNotFitError, while {"raw": 1, "x": 2} falls through to
  // TypeError.
  if (PyDict_Check(o)) {
    py::dict d = py::reinterpret_borrow<py::dict>(object);
    if (d.size() == 1 && d.contains("raw")) return qx::Value::Raw(ToUInt32(d["raw"], info.name));
  }
  throw py::type_error("field \"" + info.name +
                       "\" takes an int, bool, str, decimal.Decimal or {\"raw\": int}, not " +
                       std::string(Py_TYPE(o)->tp_name));
}

// Converts without touching the codeplug, so it runs before the mutex is taken. Limits of the
// field itself (its bits, a text's length) are checked by the codeplug when the value is stored.
qx::Value FromPython(const qx::FieldInfo& info, const py::handle& object) {
  switch (info.kind) {
    case qx::FieldKind::Number:
      if (!PlainNumber(info)) return PresentedFromPython(info, object);
      return qx::Value::Number(ToUInt32(object, info.name));
    case qx::FieldKind::Char: {
      if (PyUnicode_Check(object.ptr())) {
        if (PyUnicode_GetLength(object.ptr()) != 1)
          throw py::value_error("field \"" + info.name + "\" takes one character");
        const Py_UCS4 code = PyUnicode_ReadChar(object.ptr(), 0);
        if (code > 0xffff)
          ThrowDoesNotFit("field \"" + info.name + "\" cannot hold the character code " +
                          std::to_string(code));
        return qx::Value::Char(static_cast<uint16_t>(code));
      }
      // Otherwise only a non-bool int is taken, under the same 0..0xffff bound as a character.
      if (PyBool_Check(object.ptr()) || !PyLong_Check(object.ptr()))
        throw py::type_error("field \"" + info.name + "\" takes a one-character str or an int");
      const uint32_t code = ToUInt32(object, info.name);
      if (code > 0xffff)
        ThrowDoesNotFit("field \"" + info.name + "\" cannot hold the character code " +
                        std::to_string(code));
      return qx::Value::Char(static_cast<uint16_t>(code));
    }
    case qx::FieldKind::Text: {
      if (PyUnicode_Check(object.ptr())) {
        const Py_ssize_t length = PyUnicode_GetLength(object.ptr());
        std::string bytes;
        bytes.reserve(static_cast<size_t>(length));
        for (Py_ssize_t i = 0; i < length; ++i) {
          const Py_UCS4 code = PyUnicode_ReadChar(object.ptr(), i);
          if (code > 0xff)
            ThrowDoesNotFit("field \"" + info.name + "\" cannot hold the character code " +
                            std::to_string(code) + " (texts hold codes 1 to 255)");
          bytes.push_back(static_cast<char>(code));
        }
        return qx::Value::Text(std::move(bytes));
      }
      // Only bytes and bytearray are taken here; other buffer types such as memoryview fall
      // through to the TypeError.
      if (PyBytes_Check(object.ptr()) || PyByteArray_Check(object.ptr())) {
        BufferBytes buffer(object);
        const qx::ByteView view = buffer.view();
        return qx::Value::Text(std::string(view.begin(), view.end()));
      }
      throw py::type_error("field \"" + info.name + "\" takes a str or bytes, not " +
                           std::string(Py_TYPE(object.ptr())->tp_name));
    }
  }
  // Reached only for a field kind outside the three cases.
  throw py::type_error("unknown field kind");
}

// ---- views ----

// An entry of a one-dimensional block, or an item of a list.
class SlotView {
 public:
  // list < 0 marks an entry of a one-dimensional block; otherwise it names the list that index is
  // an item of. The block's removal count is taken now, and every later access compares against
  // it.
  SlotView(CodeplugPtr c, std::string block, long list, size_t index)
      : c_(std::move(c)),
        block_(std::move(block)),
        list_(list),
        index_(index),
        removals_(c_->Removals(block_)) {}

  // The slot, after checking that it is still the one this view was taken for.
  qx::SlotRef Ref() const {
    // Any removal from the block refuses the view, even of another slot, because the slots after a
    // removed one move down: a view of entry 5, after entry 2 is removed, would read the former
    // entry 6. Appends leave the count alone, so views survive them.
    if (c_->Removals(block_) != removals_)
      ThrowUsage("this view of " + block_ +
                 " was taken before a removal from the block; take it again");
    const qx::Codeplug& cp = c_->cp;
    if (list_ < 0) {
      // The index is checked against the current count even when no removal was counted, so a slot
      // past the end is refused rather than read.
      if (index_ >= cp.entryCount(block_)) ThrowUsage(block_ + " no longer holds this entry");
      return qx::SlotRef::Entry(block_, index_);
    }
    const size_t list = static_cast<size_t>(list_);
    if (list >= cp.listCount(block_) || index_ >= cp.itemCount(block_, list))
      ThrowUsage(block_ + " no longer holds this list item");
    return qx::SlotRef::Item(block_, list, index_);
  }

  // A field unknown to the block's layout raises KeyError; the lookup needs no lock, since the
  // layout is not changed through the codeplug.
  const qx::FieldInfo& Field(const std::string& name) const {
    const qx::FieldInfo* info = c_->cp.layout().findField(block_, name);
    if (info == nullptr) throw py::key_error(name);
    return *info;
  }

  // The field is found before the lock; the place check and the read then happen under one lock,
  // so no removal can come between them.
  py::object Get(const std::string& field) const {
    const qx::FieldInfo& info = Field(field);
    std::lock_guard<std::mutex> lock(c_->mutex);
    return ToPython(c_->cp.get(Ref(), info.name));
  }

  // The value is converted first, outside the lock, since conversion calls into Python and may
  // raise; the place is checked and the value stored under one lock.
  void Set(const std::string& field, const py::handle& value) {
    const qx::FieldInfo& info = Field(field);
    const qx::Value v = FromPython(info, value);
    std::lock_guard<std::mutex> lock(c_->mutex);
    c_->cp.set(Ref(), info.name, v);
  }

  // The field names in the layout's order, read from the layout alone, so they are given without
  // the lock and without checking the place.
  std::vector<std::string> Keys() const {
    std::vector<std::string> names;
    for (const qx::FieldInfo& f : BlockOf(*c_, block_).fields) names.push_back(f.name);
    return names;
  }

  // The place is checked once and every field read under the same lock, so all values come from
  // one moment of the codeplug.
  py::dict ToDict() const {
    py::dict d;
    std::lock_guard<std::mutex> lock(c_->mutex);
    const qx::SlotRef ref = Ref();
    for (const qx::FieldInfo& f : BlockOf(*c_, block_).fields)
      d[py::str(f.name)] = ToPython(c_->cp.get(ref, f.name));
    return d;
  }

  // The slot's bits that no field covers, copied into a new bytes object under the lock.
  py::bytes Uncovered() const {
    std::lock_guard<std::mutex> lock(c_->mutex);
    return ToPyBytes(c_->cp.uncovered(Ref()));
  }
  // Any bytes-like object is taken; it is read into a BufferBytes before the lock is taken.
  void SetUncovered(const py::handle& bits) {
    BufferBytes buffer(bits);
    std::lock_guard<std::mutex> lock(c_->mutex);
    c_->cp.setUncovered(Ref(), buffer.view());
  }

  // Items are shown with their list: an item gives "<qx.Entry B list 1 item 0>", an entry of block
  // B gives "<qx.Entry B entry 3>".
  std::string Repr() const {
    std::string where = list_ < 0
                            ? " entry " + std::to_string(index_)
                            : " list " + std::to_string(list_) + " item " + std::to_string(index_);
    return "<qx.Entry " + block_ + where + ">";
  }

  const std::string& block() const { return block_; }
  // None for an entry, since list_ is -1 then.
  py::object list() const { return OptionalLong(list_); }
  size_t index() const { return index_; }

 private:
  CodeplugPtr c_;
  std::string block_;
  // -1 for an entry of a one-dimensional block, else the 0-based list.
  long list_;
  size_t index_;
  // The block's removal count at the time the view was made.
  uint64_t removals_;
};

// ---- columns: a field of every slot of a block or list at once ----

// The slots of one block (list < 0) or of one list, for the bulk accessors:
// the field is looked up once, and one SlotRef walks the slots.
struct Column {
  // field points into the layout; ref is the block's or list's slot 0, its index rewritten as the
  // slots are walked; count is the number of slots when the Column was made.
  const qx::FieldInfo* field = nullptr;
  qx::SlotRef ref;
  size_t count = 0;
};

// Like SlotView::Field, for views that have a block name but no slot.
const qx::FieldInfo& FieldOf(const PyCodeplug& c, const std::string& block,
                             const std::string& name) {
  const qx::FieldInfo* info = c.cp.layout().findField(block, name);
  if (info == nullptr) throw py::key_error(name);
  return *info;
}

// A field's value as a new Python object; numbers skip the generic path.
py::object ColumnValue(const qx::Codeplug& cp, const qx::SlotRef& ref, const qx::FieldInfo& info) {
  // A plain number needs no presentation, so its bits go straight from getNumber into an int,
  // without building a qx::Value and going through ToPython.
  if (PlainNumber(info)) {
    PyObject* n = PyLong_FromUnsignedLong(cp.getNumber(ref, info.name));
    if (n == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(n);
  }
  return ToPython(cp.get(ref, info.name));
}

// The caller holds the codeplug's mutex and has checked the place.
py::list ReadColumn(const PyCodeplug& c, Column column) {
  // The list is made with count empty places; PyList_SET_ITEM fills each one and takes over the
  // reference that release() hands it. Column is a copy, so moving its index leaves the caller's
  // alone.
  py::list values(column.count);
  for (size_t i = 0; i < column.count; ++i) {
    column.ref.index = i;
    PyList_SET_ITEM(values.ptr(), static_cast<Py_ssize_t>(i),
                    ColumnValue(c.cp, column.ref, *column.field).release().ptr());
  }
  return values;
}

py::list ReadRows(const PyCodeplug& c, qx::SlotRef ref, size_t count) {
  // The field names become Python strings once and serve as keys in every row: 100 rows of 10
  // fields make 10 name objects, not 1000.
  const std::vector<qx::FieldInfo>& fields = BlockOf(c, ref.block).fields;
  std::vector<py::str> names;
  names.reserve(fields.size());
  for (const qx::FieldInfo& f : fields) names.emplace_back(f.name);
  py::list rows(count);
  for (size_t i = 0; i < count; ++i) {
    ref.index = i;
    py::dict row;
    for (size_t f = 0; f < fields.size(); ++f) row[names[f]] = ColumnValue(c.cp, ref, fields[f]);
    // The row's reference passes to the list, which now owns it.
    PyList_SET_ITEM(rows.ptr(), static_cast<Py_ssize_t>(i), row.release().ptr());
  }
  return rows;
}

// Every value converted (and so checked as a single assignment checks it)
// before the codeplug is touched.
std::vector<qx::Value> ColumnValues(const qx::FieldInfo& info, const py::handle& values) {
  // str, bytes and bytearray are sequences too but are refused, else "abc" would be taken as the
  // three values "a", "b" and "c".
  if (PyUnicode_Check(values.ptr()) || PyBytes_Check(values.ptr()) ||
      PyByteArray_Check(values.ptr()))
    throw py::type_error("set_column takes a sequence of values, not " +
                         std::string(Py_TYPE(values.ptr())->tp_name));
  // PySequence_Fast gives a list or tuple (any other iterable is read into a new list); holder
  // owns that reference and drops it even if a conversion below raises.
  PyObject* fast = PySequence_Fast(values.ptr(), "set_column takes a sequence of values");
  if (fast == nullptr) throw py::error_already_set();
  const py::object holder = py::reinterpret_steal<py::object>(fast);
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(fast);
  PyObject** items = PySequence_Fast_ITEMS(fast);
  std::vector<qx::Value> converted;
  converted.reserve(static_cast<size_t>(n));
  // Every value is converted before any is stored, so a value of the wrong type or out of range
  // raises while the codeplug is still unchanged.
  for (Py_ssize_t i = 0; i < n; ++i) converted.push_back(FromPython(info, items[i]));
  return converted;
}

// Stores values into the column, all or none: the codeplug's own checks
// (the field's bits, a text's length) run as each value is stored, so on a
// refusal the values already stored are put back before the error goes on.
// The caller holds the codeplug's mutex and has checked the place.
void WriteColumn(PyCodeplug& c, Column column, const std::vector<qx::Value>& values) {
  // The count must match exactly: 3 values for 4 slots raise ValueError before anything is read or
  // written.
  if (values.size() != column.count)
    throw py::value_error("set_column: " + std::to_string(values.size()) + " values for " +
                          std::to_string(column.count) + " slots");
  const std::string& name = column.field->name;
  // Every slot's current value is saved before the first store, so that a failure partway can put
  // the earlier slots back.
  std::vector<qx::Value> before;
  before.reserve(column.count);
  for (size_t i = 0; i < column.count; ++i) {
    column.ref.index = i;
    before.push_back(c.cp.get(column.ref, name));
  }
  size_t stored = 0;
  try {
    // stored counts the slots written so far. With 4 slots and a refusal at slot 2, slots 0 and 1
    // get their saved values back and slots 2 and 3 were never written.
    for (; stored < column.count; ++stored) {
      column.ref.index = stored;
      c.cp.set(column.ref, name, values[stored]);
    }
  } catch (...) {
    for (size_t i = 0; i < stored; ++i) {
      column.ref.index = i;
      c.cp.set(column.ref, name, before[i]);
    }
    // The first error goes on unchanged, after the rollback.
    throw;
  }
}

// A list of a two-dimensional block.
class ListView {
 public:
  // Takes the block's removal count now; Check compares against it on every use.
  ListView(CodeplugPtr c, std::string block, size_t list)
      : c_(std::move(c)), block_(std::move(block)), list_(list), removals_(c_->Removals(block_)) {}

  // Refuses the view after any removal from the block or when the list is past the end; returns
  // the list index. The caller holds the mutex.
  size_t Check() const {
    if (c_->Removals(block_) != removals_)
      ThrowUsage("this view of " + block_ +
                 " was taken before a removal from the block; take it again");
    if (list_ >= c_->cp.listCount(block_)) ThrowUsage(block_ + " no longer holds this list");
    return list_;
  }
  // The item count under the lock, after the checks of Check.
  size_t Len() const {
    std::lock_guard<std::mutex> lock(c_->mutex);
    return c_->cp.itemCount(block_, Check());
  }
  // The index is normalised against the count Len read; the new Entry view takes its own removal
  // count as it is made.
  SlotView Item(long long index) const {
    const size_t i = NormalIndex(index, Len(), "item");
    return SlotView(c_, block_, static_cast<long>(list_), i);
  }
  // addItem returns the new item's index. An append counts as no removal, so views already taken
  // stay usable.
  SlotView Append() {
    std::lock_guard<std::mutex> lock(c_->mutex);
    const size_t i = c_->cp.addItem(block_, Check());
    return SlotView(c_, block_, static_cast<long>(list_), i);
  }
  // The index is normalised against the count read under the same lock as the removal, so it
  // cannot be stale.
  void Delete(long long index) {
    std::lock_guard<std::mutex> lock(c_->mutex);
    const size_t list = Check();
    const size_t i = NormalIndex(index, c_->cp.itemCount(block_, list), "item");
    c_->cp.removeItem(block_, list, i);
    c_->Removed(block_);
    // Other List and Entry views of the block still hold the old count and are refused from now
    // on.
    removals_ = c_->Removals(block_);  // this view's own list is still where it was
  }
  // The field is found outside the lock; the list is checked and read under one lock.
  py::list GetColumn(const std::string& field) const {
    const qx::FieldInfo& info = FieldOf(*c_, block_, field);
    std::lock_guard<std::mutex> lock(c_->mutex);
    return ReadColumn(*c_, Place(info));
  }
  // Every value is converted before the lock is taken; WriteColumn then stores all of them or
  // none.
  void SetColumn(const std::string& field, const py::handle& values) {
    const qx::FieldInfo& info = FieldOf(*c_, block_, field);
    const std::vector<qx::Value> converted = ColumnValues(info, values);
    std::lock_guard<std::mutex> lock(c_->mutex);
    WriteColumn(*c_, Place(info), converted);
  }
  // One lock over the check and every row, so the rows come from one moment of the codeplug.
  py::list Rows() const {
    std::lock_guard<std::mutex> lock(c_->mutex);
    const size_t list = Check();
    return ReadRows(*c_, qx::SlotRef::Item(block_, list, 0), c_->cp.itemCount(block_, list));
  }
  std::string Repr() const { return "<qx.List " + block_ + " list " + std::to_string(list_) + ">"; }
  const std::string& block() const { return block_; }
  size_t index() const { return list_; }

 private:
  // The list's items; the caller holds the mutex.
  Column Place(const qx::FieldInfo& info) const {
    // Checks the view and starts the walk at item 0 of the list; the caller holds the mutex.
    const size_t list = Check();
    return Column{&info, qx::SlotRef::Item(block_, list, 0), c_->cp.itemCount(block_, list)};
  }

  CodeplugPtr c_;
  std::string block_;
  size_t list_;
  uint64_t removals_;
};

// A block of a codeplug: its entries, or its lists.
class BlockView {
 public:
  // A block view has no removal count: it names a block, not a slot, and a block stays where it is
  // whatever is removed from it.
  BlockView(CodeplugPtr c, std::string block) : c_(std::move(c)), block_(std::move(block)) {}

  // Looked up by name in the layout each time it is asked for.
  const qx::BlockInfo& Info() const { return BlockOf(*c_, block_); }
  // Lists of a two-dimensional block, entries of a one-dimensional one.
  size_t Len() const {
    std::lock_guard<std::mutex> lock(c_->mutex);
    return Info().twoDim ? c_->cp.listCount(block_) : c_->cp.entryCount(block_);
  }
  py::object At(long long index) const {
    // Len takes and releases the lock; the List or Entry view is made after it and takes the
    // removal count of that moment.
    const size_t i = NormalIndex(index, Len(), Info().twoDim ? "list" : "entry");
    if (Info().twoDim) return py::cast(ListView(c_, block_, i));
    return py::cast(SlotView(c_, block_, -1, i));
  }
  py::object Append() {
    // addList or addEntry returns the new slot's index, which the returned view holds. An append
    // counts as no removal.
    std::lock_guard<std::mutex> lock(c_->mutex);
    if (Info().twoDim) return py::cast(ListView(c_, block_, c_->cp.addList(block_)));
    return py::cast(SlotView(c_, block_, -1, c_->cp.addEntry(block_)));
  }
  // Bumps the block's removal count, so that every List and Entry view of the block taken before
  // this call is refused.
  void Delete(long long index) {
    std::lock_guard<std::mutex> lock(c_->mutex);
    const bool twoDim = Info().twoDim;
    const size_t count = twoDim ? c_->cp.listCount(block_) : c_->cp.entryCount(block_);
    const size_t i = NormalIndex(index, count, twoDim ? "list" : "entry");
    if (twoDim)
      c_->cp.removeList(block_, i);
    else
      c_->cp.removeEntry(block_, i);
    c_->Removed(block_);
  }
  // Clearing counts as a removal, since every view of the block's slots is left without a slot.
  void Clear() {
    std::lock_guard<std::mutex> lock(c_->mutex);
    c_->cp.clearBlock(block_);
    c_->Removed(block_);
  }
  bool HasData() const {
    std::lock_guard<std::mutex> lock(c_->mutex);
    return c_->cp.hasData(block_);
  }
  const std::string& name() const { return block_; }

  // Only for one-dimensional blocks: Place raises UsageError for a two-dimensional one.
  py::list GetColumn(const std::string& field) const {
    const qx::FieldInfo& info = FieldOf(*c_, block_, field);
    std::lock_guard<std::mutex> lock(c_->mutex);
    return ReadColumn(*c_, Place(info));
  }
  // Every value is converted before the lock is taken; WriteColumn then stores all of them or
  // none.
  void SetColumn(const std::string& field, const py::handle& values) {
    const qx::FieldInfo& info = FieldOf(*c_, block_, field);
    const std::vector<qx::Value> converted = ColumnValues(info, values);
    std::lock_guard<std::mutex> lock(c_->mutex);
    WriteColumn(*c_, Place(info), converted);
  }
  py::list Rows() const {
    std::lock_guard<std::mutex> lock(c_->mutex);
    // Refuses a two-dimensional block before rows are read from entries.
    OneDim();
    return ReadRows(*c_, qx::SlotRef::Entry(block_, 0), c_->cp.entryCount(block_));
  }

 private:
  // Columns and rows are of entries; a two-dimensional block's are taken
  // list by list.
  void OneDim() const {
    // A two-dimensional block has lists, not entries, so a column or rows of its entries would
    // have nothing to walk.
    if (Info().twoDim)
      ThrowUsage(block_ + " is two-dimensional: take the columns of its lists (block[i])");
  }
  // The block's entries; the caller holds the mutex.
  Column Place(const qx::FieldInfo& info) const {
    // Checks the block and starts the walk at entry 0 of the block; the caller holds the mutex.
    OneDim();
    return Column{&info, qx::SlotRef::Entry(block_, 0), c_->cp.entryCount(block_)};
  }

  CodeplugPtr c_;
  std::string block_;
};

// The same work as the Python benchmark's, done in C++ through the codec
// layer, so that the module's cost can be printed beside it: every number
// field of the blocks read into a vector, then written back. Best of three
// runs of each, in seconds.
std::pair<double, double> NativeReadWrite(PyCodeplug& c, const std::vector<std::string>& blocks,
                                          const std::vector<std::string>& fields) {
  // Every block and field is checked before timing starts, so the timed loops never stop on a bad
  // name or kind.
  for (const std::string& b : blocks) {
    if (BlockOf(c, b).twoDim) ThrowUsage(b + " is two-dimensional");
    for (const std::string& f : fields)
      if (FieldOf(c, b, f).kind != qx::FieldKind::Number) ThrowUsage(f + " is not a number field");
  }
  // The interpreter lock is released first and the codeplug's mutex taken after, so the timed
  // loops run with no interpreter lock held and other threads can run meanwhile.
  py::gil_scoped_release release;
  std::lock_guard<std::mutex> lock(c.mutex);
  using Clock = std::chrono::steady_clock;
  std::vector<uint32_t> values;
  // Starts at infinity so that the first run's time is always kept by std::min.
  double read = std::numeric_limits<double>::infinity();
  double write = read;
  for (int run = 0; run < 3; ++run) {
    // Cleared each run so that the write loop below finds values in the same order the read loop
    // just left them.
    values.clear();
    auto start = Clock::now();
    for (const std::string& b : blocks) {
      qx::SlotRef ref = qx::SlotRef::Entry(b, 0);
      for (size_t i = 0, n = c.cp.entryCount(b); i < n; ++i) {
        ref.index = i;
        // Blocks, then entries, then fields, the order the write loop walks as well, so
        // values[next++] puts each value back where it came from. Two blocks of 3 entries with 2
        // fields read 12 values.
        for (const std::string& f : fields) values.push_back(c.cp.getNumber(ref, f));
      }
    }
    // The best, that is the smallest, of the three runs is kept for each of read and write.
    read = std::min(read, std::chrono::duration<double>(Clock::now() - start).count());
    start = Clock::now();
    size_t next = 0;
    for (const std::string& b : blocks) {
      qx::SlotRef ref = qx::SlotRef::Entry(b, 0);
      for (size_t i = 0, n = c.cp.entryCount(b); i < n; ++i) {
        ref.index = i;
        for (const std::string& f : fields) c.cp.setNumber(ref, f, values[next++]);
      }
    }
    write = std::min(write, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return {read, write};
}

// ---- operations ----

py::dict SpaceToDict(const qx::SpaceReport& r) {
  // The same numbers under Python-style names; fields_per_block becomes a dict from block name to
  // that block's field count.
  py::dict d;
  d["blocks_with_data"] = r.blocksWithData;
  d["blocks"] = r.blocks;
  d["read_only_bytes"] = r.readOnlyBytes;
  d["read_write_bytes"] = r.readWriteBytes;
  d["image_size"] = r.imageSize;
  d["max_size"] = r.maxSize;
  d["fits"] = r.fits;
  d["percent_free"] = r.percentFree;
  py::dict fields;
  for (const auto& b : r.fieldsPerBlock) fields[py::str(b.block)] = b.fields;
  d["fields_per_block"] = fields;
  d["total_fields"] = r.totalFields;
  return d;
}

// The names match the Change class's docstring; "?" for a value none of the cases name.
const char* WhatName(qx::Change::What what) {
  switch (what) {
    case qx::Change::What::Field:
      return "field";
    case qx::Change::What::Uncovered:
      return "uncovered";
    case qx::Change::What::Slot:
      return "slot";
    case qx::Change::What::List:
      return "list";
    case qx::Change::What::Block:
      return "block";
  }
  return "?";
}

// The names are the lower-case, underscored forms of the PartKind values; "?" for a value none of
// the cases name.
const char* PartKindName(qx::PartKind kind) {
  switch (kind) {
    case qx::PartKind::ReadOnlyRegionSize:
      return "read_only_region_size";
    case qx::PartKind::Placeholder:
      return "placeholder";
    case qx::PartKind::ConfigRecord:
      return "config_record";
    case qx::PartKind::RegionSizeSlot:
      return "region_size_slot";
    case qx::PartKind::AddressSlot:
      return "address_slot";
    case qx::PartKind::Block:
      return "block";
    case qx::PartKind::TypeControlBlock:
      return "type_control_block";
    case qx::PartKind::VectorBlock:
      return "vector_block";
    case qx::PartKind::Checksum:
      return "checksum";
  }
  return "?";
}

// A negative value means no check was made and gives None; 0 gives False and any other value True.
py::object OptionalCheck(int ok) { return ok < 0 ? py::none() : py::object(py::bool_(ok != 0)); }

// The shared_ptr is shared by every view made from this codeplug, so a view keeps it alive after
// Python drops the Codeplug itself.
CodeplugPtr MakeCodeplug(qx::Codeplug cp) { return std::make_shared<PyCodeplug>(std::move(cp)); }

// json.dumps cannot write a decimal.Decimal as a number: each goes through
// it as a text that starts with a mark, replaced by the decimal's digits once
// dumped. A mark no text of the document holds is chosen per call (texts may
// hold any character but zero), so that no value is taken for a decimal.
std::string DecimalMark(size_t n) { return "\x01qx-decimal-" + std::to_string(n) + ":"; }
std::string DumpedMark(size_t n) { return "\"\\u0001qx-decimal-" + std::to_string(n) + ":"; }

py::object MarkDecimals(const py::handle& object, const py::handle& decimal,
                        const std::string& mark, size_t& marked, int depth) {
  // Depth starts at 0 for the top object; nesting of dicts and lists deeper than 64 levels raises
  // ValueError before any recursion beyond that.
  if (depth > 64) throw py::value_error("the document is nested deeper than 64 levels");
  // A decimal becomes one text of the mark followed by its exact digits, and is counted in marked.
  if (py::isinstance(object, decimal)) {
    ++marked;
    return py::str(mark + py::str(object).cast<std::string>());
  }
  // Dict keys are kept as they are; only values are walked, since a JSON key is always a string.
  if (PyDict_Check(object.ptr())) {
    py::dict out;
    for (const auto item : py::reinterpret_borrow<py::dict>(object)) {
      out[item.first] = MarkDecimals(item.second, decimal, mark, marked, depth + 1);
    }
    return std::move(out);
  }
  // A tuple becomes a list, which json.dumps writes the same way, as a JSON array.
  if (PyList_Check(object.ptr()) || PyTuple_Check(object.ptr())) {
    py::list out;
    for (const auto item : object) {
      out.append(MarkDecimals(item, decimal, mark, marked, depth + 1));
    }
    return std::move(out);
  }
  // Any other object is passed unchanged, for json.dumps to write or refuse.
  return py::reinterpret_borrow<py::object>(object);
}

// Counts overlapping occurrences as well, since each search starts one character after the last
// match.
size_t Occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// object as JSON text; decimal.Decimal values are written with their exact
// digits, as to_dict gives them.
std::string DumpJson(const py::handle& object) {
  const py::object decimal = py::module_::import("decimal").attr("Decimal");
  const py::object dumps = py::module_::import("json").attr("dumps");
  // Mark n is tried, then n + 1 and so on, until the dumped text holds exactly as many marks as
  // decimals were marked; a text of the document that happens to hold mark n gives one more
  // occurrence and moves on to the next n.
  for (size_t n = 0;; ++n) {
    size_t marked = 0;
    std::string text =
        dumps(MarkDecimals(object, decimal, DecimalMark(n), marked, 0)).cast<std::string>();
    const std::string mark = DumpedMark(n);
    // A text or key of the document holds this mark: try the next one (the
    // document holds only so many marks).
    if (Occurrences(text, mark) != marked) continue;
    std::string out;
    out.reserve(text.size());
    size_t from = 0;
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, from)) {
      // Decimal digits never contain a quote, so the first quote after the mark closes that text.
      const size_t end = text.find('"', at + mark.size());
      out.append(text, from, at - from);
      out.append(text, at + mark.size(), end - at - mark.size());
      from = end + 1;
    }
    out.append(text, from, std::string::npos);
    return out;
  }
}

// JSON text as Python objects; numbers with a fraction or an exponent as
// decimal.Decimal, exact, as presented values read.
py::object LoadJson(const std::string& text) {
  // parse_float makes every number with a fraction or exponent a Decimal of its exact text ("1.25"
  // gives Decimal("1.25")); whole numbers stay ints.
  return py::module_::import("json").attr("loads")(
      py::str(text), py::arg("parse_float") = py::module_::import("decimal").attr("Decimal"));
}

}  // namespace

PYBIND11_MODULE(qx, m) {
  m.doc() =
      "Codeplug conversion: radio configuration memory to and from its flat byte image.\n\n"
      "Layout describes one radio model's blocks and fields; Codeplug holds one user's data\n"
      "over a layout; unpack, Codeplug.pack, verify, diff, inspect and hexdump convert and\n"
      "examine images. Every failure raises a subclass of qx.Error.";

  // Errors: qx.Error and one subclass for each kind of failure.
  auto make = [&m](const char* name, const char* doc, PyObject* base) {
    // The class is named qx.Error and so on, so Python shows it as a member of this module.
    const std::string full = std::string("qx.") + name;
    PyObject* type = PyErr_NewExceptionWithDoc(full.c_str(), doc, base, nullptr);
    if (type == nullptr) throw py::error_already_set();
    m.add_object(name, py::handle(type));  // the module keeps a reference
    return type;
  };
  // Every other class derives from this one, so one except qx.Error catches every failure the
  // module raises as a qx::Error.
  g_exceptions.base = make("Error",
                           "Base of every qx error. str() is the message; the attributes file, "
                           "json_path, block, entry, list, item (1-based), field and offset say "
                           "where it was found (None when not known).",
                           PyExc_Exception);
  g_exceptions.usage = make("UsageError",
                            "A call that cannot be carried out as asked, e.g. a view of an entry "
                            "that was removed, or a limit of the layout reached.",
                            g_exceptions.base);
  g_exceptions.document =
      make("DocumentError", "A layout or data document that is not what its format says.",
           g_exceptions.base);
  g_exceptions.image =
      make("ImageError", "An image that does not agree with its layout.", g_exceptions.base);
  g_exceptions.doesNotFit =
      make("DoesNotFitError", "A value, or a database, that the layout or packer cannot hold.",
           g_exceptions.base);
  g_exceptions.file =
      make("FileError", "A file or folder that cannot be read or written.", g_exceptions.base);
  // Only qx::Error is caught here; any other exception leaves the lambda still thrown, and
  // pybind11 passes it to its other translators.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const qx::Error& e) {
      RaiseError(e);
    }
  });

  // ---- layout ----
  py::class_<qx::FieldInfo>(m, "FieldInfo", "One field of a block's entries or list items.")
      .def_readonly("name", &qx::FieldInfo::name)
      .def_readonly("key", &qx::FieldInfo::key, "The field's key in the library's entry layout.")
      .def_property_readonly(
          "kind",
          [](const qx::FieldInfo& f) {
            // Any kind that is not Number or Char is shown as "text".
            return f.kind == qx::FieldKind::Number ? "number"
                   : f.kind == qx::FieldKind::Char ? "char"
                                                   : "text";
          },
          "\"number\", \"char\" or \"text\".")
      .def_readonly("bit_offset", &qx::FieldInfo::bitOffset,
                    "First bit in the slot, counted from the slot's most significant bit.")
      .def_readonly("byte_offset", &qx::FieldInfo::byteOffset)
      .def_readonly("msb_start", &qx::FieldInfo::msbStart,
                    "The bit (7: most significant) of byte_offset the field starts at.")
      .def_readonly("bits", &qx::FieldInfo::bits)
      .def_readonly("max_value", &qx::FieldInfo::maxValue,
                    "Numbers: the largest value; characters: the largest code.")
      .def_readonly("char_bits", &qx::FieldInfo::charBits)
      .def_readonly("chars", &qx::FieldInfo::chars, "Texts: the most characters.")
      .def_readonly("description", &qx::FieldInfo::description, "For people; \"\" when none.")
      .def_property_readonly(
          "labels", [](const qx::FieldInfo& f) { return f.presentation.labels; },
          "enum: the label of each value that has one.")
      .def_property_readonly(
          "boolean", [](const qx::FieldInfo& f) { return f.presentation.boolean; },
          "Shown as True / False.")
      .def_property_readonly(
          "signed", [](const qx::FieldInfo& f) { return f.presentation.isSigned; },
          "Two's complement.")
      .def_property_readonly(
          "bcd", [](const qx::FieldInfo& f) { return f.presentation.bcd; },
          "Each 4 bits a decimal digit.")
      .def_property_readonly(
          "scale",
          [](const qx::FieldInfo& f) -> py::object {
            // An empty scale text means none was given and reads as None; otherwise it becomes an
            // exact Decimal.
            if (f.presentation.scale.empty()) return py::none();
            return py::module_::import("decimal").attr("Decimal")(f.presentation.scale);
          },
          "Shown = number * scale + offset (decimal.Decimal), or None.")
      .def_property_readonly(
          "offset",
          [](const qx::FieldInfo& f) -> py::object {
            if (f.presentation.offset.empty()) return py::none();
            return py::module_::import("decimal").attr("Decimal")(f.presentation.offset);
          },
          "See scale; None when not given.")
      .def_property_readonly(
          "unit", [](const qx::FieldInfo& f) { return f.presentation.unit; },
          "For people and table headers; \"\" when none.")
      .def("__repr__", [](const qx::FieldInfo& f) { return "<qx.FieldInfo " + f.name + ">"; });

  py::class_<qx::BlockInfo>(m, "BlockInfo", "One block of a layout.")
      .def_readonly("name", &qx::BlockInfo::name)
      .def_readonly("id", &qx::BlockInfo::id, "The absolute block id.")
      .def_readonly("description", &qx::BlockInfo::description, "For people; \"\" when none.")
      .def_readonly("read_only", &qx::BlockInfo::readOnly, "In the read-only region.")
      .def_readonly("two_dim", &qx::BlockInfo::twoDim, "Lists of items rather than entries.")
      .def_readonly("format", &qx::BlockInfo::format)
      .def_readonly("byte_unit", &qx::BlockInfo::byteUnit)
      .def_readonly("slot_bits", &qx::BlockInfo::slotBits)
      .def_readonly("multi_entry", &qx::BlockInfo::multiEntry)
      .def_readonly("max_entries", &qx::BlockInfo::maxEntries)
      .def_readonly("max_lists", &qx::BlockInfo::maxLists)
      .def_readonly("max_items", &qx::BlockInfo::maxItems)
      .def_readonly("same_size", &qx::BlockInfo::sameSize)
      .def_readonly("fields", &qx::BlockInfo::fields, "FieldInfo objects, in the document's order.")
      .def("__repr__", [](const qx::BlockInfo& b) { return "<qx.BlockInfo " + b.name + ">"; });

  py::class_<qx::Layout>(m, "Layout",
                         "The layout of one radio model and version: regions, blocks and fields. "
                         "Immutable; any number of codeplugs share one.")
      .def_static(
          "from_json",
          [](const std::string& text, const std::string& source) {
            // source only names the document in error messages; it is not read.
            return qx::Layout::FromDocument(text, source);
          },
          py::arg("text"), py::arg("source") = "<string>",
          "Reads a layout document; source names it in errors. Raises DocumentError.")
      .def_static(
          "load",
          [](const py::object& path) {
            // str(path) names the file in errors; io.open accepts both str and os.PathLike, and
            // the text is read as UTF-8 with the default buffering.
            const std::string name = py::str(path).cast<std::string>();
            py::object file = py::module_::import("io").attr("open")(path, "r", -1, "utf-8");
            const std::string text = file.attr("read")().cast<std::string>();
            file.attr("close")();
            return qx::Layout::FromDocument(text, name);
          },
          py::arg("path"), "Reads the layout document at path (str or os.PathLike).")
      .def("to_json", &qx::Layout::ToDocument, "The layout document of this layout.")
      .def_property_readonly("description", &qx::Layout::description, "For people; \"\" when none.")
      .def_property_readonly("model_name", &qx::Layout::modelName)
      .def_property_readonly("version_name", &qx::Layout::versionName)
      .def_property_readonly("cp_ro_start", &qx::Layout::cpROStart)
      .def_property_readonly("max_size", &qx::Layout::maxSize, "The most bytes an image may take.")
      .def_property_readonly("blocks", &qx::Layout::blocks,
                             "BlockInfo of every block, the read-only region's first.")
      .def(
          "block",
          [](const qx::Layout& l, const std::string& name) {
            // The lambda's return type is deduced as a BlockInfo value, so Python gets a copy of
            // the block's description.
            const qx::BlockInfo* b = l.findBlock(name);
            if (b == nullptr) throw py::key_error(name);
            return *b;
          },
          py::arg("name"), "The BlockInfo of the named block; KeyError when there is none.")
      .def("__repr__", [](const qx::Layout& l) {
        return "<qx.Layout " + l.modelName() + " " + l.versionName() + ">";
      });

  // ---- views ----
  py::class_<SlotView>(m, "Entry",
                       "An entry of a one-dimensional block, or an item of a list: its fields "
                       "by name, like a dict (entry[\"power\"], entry[\"power\"] = \"Low\"). "
                       "Unknown fields raise KeyError; a view of a removed slot raises UsageError.")
      .def("__getitem__", &SlotView::Get, py::arg("field"),
           "The field's value: an int, a one-character str (printable character codes) or a str "
           "(texts, one character per byte code).")
      .def("__setitem__", &SlotView::Set, py::arg("field"), py::arg("value"),
           "Sets the field. TypeError for a value of the wrong type, DoesNotFitError for one "
           "the field cannot hold.")
      .def(
          "__contains__",
          [](const SlotView& s, const std::string& f) {
            // A linear search through the block's field names, in layout order.
            const std::vector<std::string> keys = s.Keys();
            return std::find(keys.begin(), keys.end(), f) != keys.end();
          },
          py::arg("field"), "Whether the block's entries have this field.")
      .def(
          "__len__", [](const SlotView& s) { return s.Keys().size(); }, "The number of fields.")
      .def(
          "__iter__", [](const SlotView& s) { return py::iter(py::cast(s.Keys())); },
          "The field names.")
      .def("keys", &SlotView::Keys, "The field names, in the layout's order.")
      .def("to_dict", &SlotView::ToDict, "Every field's value by name.")
      .def(
          "items", [](const SlotView& s) { return s.ToDict().attr("items")(); },
          "(name, value) pairs.")
      .def_property("uncovered", &SlotView::Uncovered, &SlotView::SetUncovered,
                    "The slot's bits that no field covers, as bytes (b\"\" when none is set).")
      .def_property_readonly("block", &SlotView::block)
      .def_property_readonly("list", &SlotView::list,
                             "The 0-based list of an item; None for an entry.")
      .def_property_readonly("index", &SlotView::index, "The 0-based entry or item.")
      .def("__repr__", &SlotView::Repr);

  py::class_<ListView>(m, "List",
                       "A list of a two-dimensional block: a sequence of items (qx.Entry).")
      .def("__len__", &ListView::Len, "The number of items.")
      .def("__getitem__", &ListView::Item, py::arg("index"),
           "The item at index (negative counts from the end).")
      .def("__delitem__", &ListView::Delete, py::arg("index"),
           "Removes an item; views of the block taken before then stop working.")
      .def(
          "__iter__",
          [](const ListView& l) {
            // The items present now are taken into a list first, so items appended during the loop
            // are not visited.
            py::list items;
            for (size_t i = 0, n = l.Len(); i < n; ++i)
              items.append(l.Item(static_cast<long long>(i)));
            return py::iter(items);
          },
          "The items, as they are now.")
      .def("append", &ListView::Append, "Appends an item of zeros and returns it.")
      .def_property_readonly("block", &ListView::block)
      .def_property_readonly("index", &ListView::index, "The 0-based list.")
      .def("column", &ListView::GetColumn, py::arg("field"),
           "Every item's value of field, in order, as item[field] gives it (a list).")
      .def("set_column", &ListView::SetColumn, py::arg("field"), py::arg("values"),
           "Sets field of every item from a sequence of as many values. Each value is checked "
           "as item[field] = value checks it, and all or none are stored: a refused value "
           "raises as that assignment does and leaves the list unchanged. ValueError when the "
           "length differs.")
      .def("rows", &ListView::Rows, "Every item's fields as a dict (a list of dicts).")
      .def("__repr__", &ListView::Repr);

  py::class_<BlockView>(m, "Block",
                        "A block of a codeplug: a sequence of entries (qx.Entry), or of lists "
                        "(qx.List) for a two-dimensional block.")
      .def("__len__", &BlockView::Len, "The number of entries, or of lists.")
      .def("__getitem__", &BlockView::At, py::arg("index"),
           "The entry (qx.Entry) or list (qx.List) at index (negative counts from the end).")
      .def("__delitem__", &BlockView::Delete, py::arg("index"),
           "Removes an entry or list; views of the block taken before then stop working.")
      .def(
          "__iter__",
          [](const BlockView& b) {
            // The entries or lists present now are taken into a list first, so slots appended
            // during the loop are not visited.
            py::list slots;
            for (size_t i = 0, n = b.Len(); i < n; ++i)
              slots.append(b.At(static_cast<long long>(i)));
            return py::iter(slots);
          },
          "The entries or lists, as they are now.")
      .def("append", &BlockView::Append,
           "Appends an entry of zeros (or an empty list) and returns it; DoesNotFitError "
           "beyond the layout's limit.")
      .def("clear", &BlockView::Clear, "Removes all data of the block.")
      .def("column", &BlockView::GetColumn, py::arg("field"),
           "Every entry's value of field, in order, as entry[field] gives it (a list). "
           "One-dimensional blocks; a two-dimensional block's lists have their own columns "
           "(UsageError here).")
      .def("set_column", &BlockView::SetColumn, py::arg("field"), py::arg("values"),
           "Sets field of every entry from a sequence of as many values. Each value is checked "
           "as entry[field] = value checks it, and all or none are stored: a refused value "
           "raises as that assignment does and leaves the block unchanged. ValueError when the "
           "length differs.")
      .def("rows", &BlockView::Rows, "Every entry's fields as a dict (a list of dicts).")
      .def_property_readonly("has_data", &BlockView::HasData)
      .def_property_readonly("name", &BlockView::name)
      .def_property_readonly("info", &BlockView::Info, "The block's BlockInfo.")
      .def("__repr__", [](const BlockView& b) { return "<qx.Block " + b.name() + ">"; });

  // ---- codeplug ----
  py::class_<PyCodeplug, CodeplugPtr>(
      m, "Codeplug",
      "One user's codeplug over a Layout: codeplug[\"Channels\"] is a block (qx.Block). "
      "Unknown blocks raise KeyError.")
      .def(py::init([](const qx::Layout& layout) { return MakeCodeplug(qx::Codeplug(layout)); }),
           py::arg("layout"), "An empty codeplug: no block holds data.")
      .def_static(
          "from_json",
          [](const qx::Layout& layout, const std::string& text, const std::string& source) {
            // The document is read over the given layout and wrapped so that views can share it.
            return MakeCodeplug(qx::Codeplug::FromDocument(layout, text, source));
          },
          py::arg("layout"), py::arg("text"), py::arg("source") = "<string>",
          "Reads a data document over layout. Raises DocumentError.")
      .def_static(
          "from_dict",
          [](const qx::Layout& layout, const py::object& d) {
            // The Python objects are written as JSON text first, decimals with their exact digits,
            // and read back as a data document; errors name the source "<dict>".
            return MakeCodeplug(qx::Codeplug::FromDocument(layout, DumpJson(d), "<dict>"));
          },
          py::arg("layout"), py::arg("document"),
          "Reads a data document given as Python objects (the shape json.load gives; "
          "decimal.Decimal values are read with their exact digits).")
      .def(
          "to_json",
          [](const PyCodeplug& c, const std::string& layoutRef) {
            // Written under the lock so that no other thread changes the codeplug midway.
            std::lock_guard<std::mutex> lock(c.mutex);
            return c.cp.ToDocument(layoutRef);
          },
          py::arg("layout_ref") = "",
          "The data document, naming layout_ref as its layout (none when empty).")
      .def(
          "to_dict",
          [](const PyCodeplug& c, const std::string& layoutRef) {
            // The document is written under the lock, which is released before the text is parsed
            // back into Python objects.
            std::string text;
            {
              std::lock_guard<std::mutex> lock(c.mutex);
              text = c.cp.ToDocument(layoutRef);
            }
            return LoadJson(text);
          },
          py::arg("layout_ref") = "",
          "The data document as Python objects; decimals as decimal.Decimal, exact.")
      .def_property_readonly(
          "layout", [](const PyCodeplug& c) { return c.cp.layout(); }, "The codeplug's Layout.")
      .def(
          "__getitem__",
          [](const CodeplugPtr& c, const std::string& name) {
            // Raises KeyError for an unknown block before a view of it is made; the view holds the
            // shared pointer.
            BlockOf(*c, name);
            return BlockView(c, name);
          },
          py::arg("block"), "The named block (qx.Block); KeyError when the layout has none.")
      .def(
          "__contains__",
          [](const PyCodeplug& c, const std::string& name) {
            // Asks the layout only; no lock is needed for it.
            return c.cp.layout().findBlock(name) != nullptr;
          },
          py::arg("block"), "Whether the layout has the named block.")
      .def(
          "__iter__",
          [](const PyCodeplug& c) {
            py::list names;
            for (const qx::BlockInfo& b : c.cp.layout().blocks()) names.append(b.name);
            return py::iter(names);
          },
          "The layout's block names.")
      .def(
          "keys",
          [](const PyCodeplug& c) {
            std::vector<std::string> names;
            for (const qx::BlockInfo& b : c.cp.layout().blocks()) names.push_back(b.name);
            return names;
          },
          "The layout's block names.")
      .def(
          "copy",
          [](const PyCodeplug& c) {
            // c.cp is an lvalue passed to a by-value parameter, so the codeplug is copied. The
            // copy starts with no removal counts, so views of the original never apply to it.
            std::lock_guard<std::mutex> lock(c.mutex);
            return MakeCodeplug(c.cp);
          },
          "A deep copy over the same layout.")
      .def(
          "__copy__",
          [](const PyCodeplug& c) {
            std::lock_guard<std::mutex> lock(c.mutex);
            return MakeCodeplug(c.cp);
          },
          "A deep copy, as copy().")
      .def(
          "__deepcopy__",
          [](const PyCodeplug& c, const py::object&) {
            std::lock_guard<std::mutex> lock(c.mutex);
            return MakeCodeplug(c.cp);
          },
          "A deep copy, as copy().")
      .def(
          "pack",
          [](const PyCodeplug& c, const std::string& packer, const py::object& base) {
            // The packer name and base bytes are read while the interpreter lock is held, since
            // both need Python; base is copied into the options.
            qx::PackOptions options;
            options.packer = ParsePacker(packer);
            if (!base.is_none()) {
              BufferBytes buffer(base);
              options.base.assign(buffer.view().begin(), buffer.view().end());
            }
            qx::Bytes image;
            {
              // The interpreter lock is released for the packing itself; the bytes object is made
              // only after the scope ends and the lock is held again.
              py::gil_scoped_release release;
              std::lock_guard<std::mutex> lock(c.mutex);
              image = qx::Pack(c.cp, options).image;
            }
            return ToPyBytes(image);
          },
          py::arg("packer") = "cp", py::arg("base") = py::none(),
          "Packs the codeplug into an image (bytes). packer: \"cp\" (a placeholder for the "
          "read-only region), \"full\" or \"exp\" (the read-write region alone). base: bytes "
          "the image starts from, so that what packing does not write is kept. Raises "
          "DoesNotFitError.")
      .def(
          "size",
          [](const PyCodeplug& c, const std::string& packer) {
            // The packer name is parsed before the lock, so a bad name raises without waiting for
            // it.
            const qx::Packer p = ParsePacker(packer);
            std::lock_guard<std::mutex> lock(c.mutex);
            return SpaceToDict(qx::Size(c.cp, p));
          },
          py::arg("packer") = "cp", "The space the codeplug takes in packer's image, as a dict.")
      .def("__repr__",
           [](const PyCodeplug& c) { return "<qx.Codeplug " + c.cp.layout().modelName() + ">"; });

  m.def(
      "export_csv",
      [](const PyCodeplug& c, const std::string& block) {
        // Raises KeyError for an unknown block before the lock is taken.
        BlockOf(c, block);
        std::lock_guard<std::mutex> lock(c.mutex);
        return qx::ExportCsv(c.cp, block);
      },
      py::arg("codeplug"), py::arg("block"),
      "One block as a CSV table (str, CRLF line ends): a header of field names, a row per "
      "entry (or list item, after a list column). Values as the data file writes them.");
  m.def(
      "import_csv",
      [](PyCodeplug& c, const std::string& block, const std::string& table,
         const std::string& source) {
        // Raises KeyError for an unknown block before the lock is taken.
        BlockOf(c, block);
        std::lock_guard<std::mutex> lock(c.mutex);
        qx::ImportCsv(c.cp, block, table, source);
        c.Removed(block);  // views of the block's old entries stop working
      },
      py::arg("codeplug"), py::arg("block"), py::arg("table"), py::arg("source") = "",
      "Replaces the block's entries (or lists) with the CSV table's rows. Raises DocumentError "
      "naming the row and column of a bad cell, leaving the codeplug as it was.");

  // The codeplug and the two name lists are converted from Python by pybind11; NativeReadWrite
  // itself releases the interpreter lock.
  m.def("_native_read_write", &NativeReadWrite, py::arg("codeplug"), py::arg("block_names"),
        py::arg("field_names"),
        "Benchmark aid: reads every named number field of the named one-dimensional blocks "
        "in C++ and writes them back; the best of three (read_seconds, write_seconds).");

  // ---- operations ----
  m.def(
      "unpack",
      [](const qx::Layout& layout, const py::object& data, bool verify, bool importImage) {
        // The data is taken as a BufferBytes while Python is still usable; only the codec's work
        // runs with the interpreter lock released.
        BufferBytes buffer(data);
        qx::UnpackOptions options;
        options.verify = verify;
        options.import = importImage;
        std::unique_ptr<qx::Codeplug> cp;
        {
          py::gil_scoped_release release;
          // The result is built inside the released scope and held through the pointer until the
          // lock is back, when it is moved into a Python Codeplug.
          cp = std::make_unique<qx::Codeplug>(qx::Unpack(layout, buffer.view(), options));
        }
        return MakeCodeplug(std::move(*cp));
      },
      py::arg("layout"), py::arg("data"), py::arg("verify") = true, py::arg("import_image") = false,
      "Reads an image (any bytes-like object) into a Codeplug. verify checks checksums, "
      "records and blocks first; import_image reads an image without a read-only region "
      "(packer \"exp\"). Raises ImageError.");

  py::class_<qx::Finding>(m, "Finding", "One fault found in an image.")
      .def_readonly("message", &qx::Finding::message)
      .def_property_readonly(
          "block", [](const qx::Finding& f) { return OptionalText(f.block); },
          "The block it concerns, None for the image as a whole.")
      .def_property_readonly(
          "offset",
          [](const qx::Finding& f) {
            // A negative offset means none and reads as None.
            return f.offset < 0 ? py::none() : py::object(py::int_(f.offset));
          },
          "The image offset it concerns, or None.")
      .def("__str__", [](const qx::Finding& f) { return f.message; })
      .def("__repr__", [](const qx::Finding& f) { return "<qx.Finding " + f.message + ">"; });

  m.def(
      "verify",
      [](const qx::Layout& layout, const py::object& data, bool importImage) {
        // The buffer outlives the released scope, which ends with the function, so the view stays
        // valid while Verify runs.
        BufferBytes buffer(data);
        py::gil_scoped_release release;
        return qx::Verify(layout, buffer.view(), importImage);
      },
      py::arg("layout"), py::arg("data"), py::arg("import_image") = false,
      "Checks an image against layout: a list of Finding, empty when the image is sound, "
      "the most telling first.");

  py::class_<qx::Change>(m, "Change",
                         "One difference between two codeplugs. entry, list and item count "
                         "from 1, as str() prints them; None when they do not apply.")
      .def_property_readonly(
          "what", [](const qx::Change& c) { return WhatName(c.what); },
          "\"field\", \"uncovered\", \"slot\", \"list\" or \"block\".")
      .def_readonly("block", &qx::Change::block)
      .def_property_readonly("entry", [](const qx::Change& c) { return OptionalLong(c.entry); })
      .def_property_readonly("list", [](const qx::Change& c) { return OptionalLong(c.list); })
      .def_property_readonly("item", [](const qx::Change& c) { return OptionalLong(c.item); })
      .def_property_readonly("field", [](const qx::Change& c) { return OptionalText(c.field); })
      .def_property_readonly(
          "old", [](const qx::Change& c) { return OptionalText(c.before); },
          "A's value as the data document writes it (\"\\\"H\\\"\", \"145\"), None when A lacks "
          "it.")
      .def_property_readonly(
          "new", [](const qx::Change& c) { return OptionalText(c.after); }, "B's value, as old.")
      .def_property_readonly(
          "only_in",
          [](const qx::Change& c) -> py::object {
            // Field and uncovered changes are about a slot both sides have, so there is no side to
            // name.
            if (c.what == qx::Change::What::Field || c.what == qx::Change::What::Uncovered)
              return py::none();
            return py::str(c.onlyInA ? "a" : "b");
          },
          "Slot, list and block changes: \"a\" or \"b\", the side that has it.")
      .def("__str__", &qx::Change::ToString)
      .def("__repr__", [](const qx::Change& c) { return "<qx.Change " + c.ToString() + ">"; });

  m.def(
      "diff",
      [](const PyCodeplug& a, const PyCodeplug& b) {
        // The same codeplug given twice takes its mutex once; locking one std::mutex twice in a
        // scoped_lock is undefined.
        if (&a == &b) {
          std::lock_guard<std::mutex> lock(a.mutex);
          return qx::Diff(a.cp, b.cp);
        }
        // scoped_lock takes both mutexes with std::lock's deadlock avoidance, so two calls diff(a,
        // b) and diff(b, a) cannot block each other.
        std::scoped_lock lock(a.mutex, b.mutex);
        return qx::Diff(a.cp, b.cp);
      },
      py::arg("a"), py::arg("b"),
      "The differences between two codeplugs (a list of Change), in block, slot and field "
      "order. Raises UsageError when their layouts differ in a block or field.");

  // ---- migrate ----
  py::enum_<qx::MigrateNote::What>(m, "MigrateWhat", "What one line of a migration's report says.")
      .value("BLOCK_CARRIED", qx::MigrateNote::What::BlockCarried)
      .value("BLOCK_DROPPED", qx::MigrateNote::What::BlockDropped)
      .value("BLOCK_NEW", qx::MigrateNote::What::BlockNew)
      .value("FIELD_RENAMED", qx::MigrateNote::What::FieldRenamed)
      .value("FIELD_DROPPED", qx::MigrateNote::What::FieldDropped)
      .value("FIELD_DEFAULTED", qx::MigrateNote::What::FieldDefaulted)
      .value("VALUE_DROPPED", qx::MigrateNote::What::ValueDropped)
      .value("VALUE_CUT", qx::MigrateNote::What::ValueCut)
      .value("ENTRIES_DROPPED", qx::MigrateNote::What::EntriesDropped)
      .value("UNCOVERED_DROPPED", qx::MigrateNote::What::UncoveredDropped);
  // Negative means "does not apply" and reads as None, as in OptionalLong.
  const auto fromOne = [](long n) { return n < 0 ? py::none() : py::object(py::int_(n)); };
  py::class_<qx::MigrateNote>(m, "MigrateNote", "One line of a migration's report.")
      .def_readonly("what", &qx::MigrateNote::what)
      .def_readonly("block", &qx::MigrateNote::block)
      .def_readonly("field", &qx::MigrateNote::field, "\"\" for a note about a block or slots.")
      .def_property_readonly(
          "entry", [fromOne](const qx::MigrateNote& n) { return fromOne(n.entry); },
          "The entry (from 1), or None.")
      .def_property_readonly(
          "list", [fromOne](const qx::MigrateNote& n) { return fromOne(n.list); },
          "The list (from 1), or None.")
      .def_property_readonly(
          "item", [fromOne](const qx::MigrateNote& n) { return fromOne(n.item); },
          "The list item (from 1), or None.")
      .def_property_readonly(
          "last", [fromOne](const qx::MigrateNote& n) { return fromOne(n.last); },
          "The last of a range of slots dropped (from 1), or None.")
      .def_readonly("before", &qx::MigrateNote::before,
                    "The value dropped or cut, as the data file writes it.")
      .def_readonly("reason", &qx::MigrateNote::reason)
      .def_readonly("loss", &qx::MigrateNote::loss, "Whether data that was held is lost.")
      .def("__str__", &qx::MigrateNote::ToString)
      .def("__repr__",
           [](const qx::MigrateNote& n) { return "<qx.MigrateNote " + n.ToString() + ">"; });
  m.def(
      "migrate",
      [](const PyCodeplug& c, const qx::Layout& to) {
        // The mutex is held only while Migrate runs; wrapping the new codeplug and converting the
        // notes happen after it is released.
        qx::MigrateResult result = [&] {
          std::lock_guard<std::mutex> lock(c.mutex);
          return qx::Migrate(c.cp, to);
        }();
        // lossy is read before the codeplug and notes are moved out of result.
        const bool lossy = result.lossy();
        return py::make_tuple(MakeCodeplug(std::move(result.codeplug)), std::move(result.notes),
                              lossy);
      },
      py::arg("codeplug"), py::arg("to"),
      "Moves a codeplug to another version of its layout, matching blocks and fields by name "
      "(and a renamed field by its former name): (new Codeplug, list of MigrateNote, lossy), "
      "as `qx migrate` reports it. The codeplug given is left as it is.");

  // ---- lint ----
  py::class_<qx::LintProblem>(m, "LintProblem", "One problem of a layout document.")
      .def_readonly("path", &qx::LintProblem::path, "Its JSON path; \"$\" for the document.")
      .def_readonly("message", &qx::LintProblem::message)
      .def_readonly("hint", &qx::LintProblem::hint, "What to write instead; \"\" when none.")
      .def_property_readonly(
          "line",
          [](const qx::LintProblem& p) {
            return p.line == 0 ? py::none() : py::object(py::int_(p.line));
          },
          "A syntax error's line (from 1), or None.")
      .def_property_readonly(
          "column",
          [](const qx::LintProblem& p) {
            return p.line == 0 ? py::none() : py::object(py::int_(p.column));
          },
          "A syntax error's column (from 1), or None.")
      .def("__repr__", [](const qx::LintProblem& p) {
        return "<qx.LintProblem " + p.path + ": " + p.message + ">";
      });
  m.def(
      "lint_layout",
      [](const std::string& text) {
        // Lint needs only the text, so it runs with the interpreter lock released.
        py::gil_scoped_release release;
        return qx::LintLayout(text);
      },
      py::arg("text"),
      "Every problem of a layout document's text (a list of LintProblem; empty when it is "
      "sound), each at its JSON path with a hint, as `qx lint` prints them.");

  // ---- inspect ----
  py::class_<qx::InspectedField>(m, "InspectedField", "A field of a slot in the image.")
      .def_readonly("name", &qx::InspectedField::name)
      .def_readonly("description", &qx::InspectedField::description,
                    "The layout's words on the field; \"\" when none.")
      .def_readonly("offset", &qx::InspectedField::offset,
                    "Image offset of the byte holding the field's first bit.")
      .def_readonly("bit_offset", &qx::InspectedField::bitOffset,
                    "First bit counted from the slot's first bit.")
      .def_readonly("bits", &qx::InspectedField::bits)
      .def_readonly("value", &qx::InspectedField::value, "As the data document writes it.")
      .def("__repr__", [](const qx::InspectedField& f) {
        // The value shown is the text the data document writes for the field.
        return "<qx.InspectedField " + f.name + "=" + f.value + ">";
      });
  py::class_<qx::InspectedSlot>(m, "InspectedSlot", "An entry or list item in the image.")
      .def_property_readonly("entry",
                             [](const qx::InspectedSlot& s) { return OptionalLong(s.entry); })
      .def_property_readonly("list",
                             [](const qx::InspectedSlot& s) { return OptionalLong(s.list); })
      .def_property_readonly("item",
                             [](const qx::InspectedSlot& s) { return OptionalLong(s.item); })
      .def_readonly("offset", &qx::InspectedSlot::offset)
      .def_readonly("bits", &qx::InspectedSlot::bits)
      .def_property_readonly(
          "checksum_ok", [](const qx::InspectedSlot& s) { return OptionalCheck(s.checksumOk); },
          "The slot's own checksum matches (True, False), or None when it has none.")
      .def_readonly("fields", &qx::InspectedSlot::fields);
  py::class_<qx::ImagePart>(m, "ImagePart", "length bytes from offset on, and what they are.")
      .def_readonly("offset", &qx::ImagePart::offset)
      .def_readonly("length", &qx::ImagePart::length)
      .def_property_readonly(
          "kind", [](const qx::ImagePart& p) { return PartKindName(p.kind); },
          "\"block\", \"checksum\", \"config_record\", \"placeholder\", ...")
      .def_readonly("label", &qx::ImagePart::label)
      .def_property_readonly(
          "block", [](const qx::ImagePart& p) { return OptionalText(p.block); },
          "A block part's block name; None for other parts.")
      .def_property_readonly("checksum_ok",
                             [](const qx::ImagePart& p) { return OptionalCheck(p.checksumOk); })
      .def_readonly("slots", &qx::ImagePart::slots)
      .def("__repr__", [](const qx::ImagePart& p) {
        // Shows offset and length in bytes, then the part's label.
        return "<qx.ImagePart " + std::to_string(p.offset) + "+" + std::to_string(p.length) + " " +
               p.label + ">";
      });
  py::class_<qx::ImageMap>(m, "ImageMap", "The map of an image.")
      .def_readonly("parts", &qx::ImageMap::parts, "ImagePart objects, ascending by offset.")
      .def_property_readonly(
          "stopped", [](const qx::ImageMap& map) { return OptionalText(map.stopped); },
          "Why the walk stopped early, or None.")
      .def_property_readonly(
          "stopped_at",
          [](const qx::ImageMap& map) {
            // A negative offset means the walk did not stop early and reads as None.
            return map.stoppedAt < 0 ? py::none() : py::object(py::int_(map.stoppedAt));
          },
          "The offset where it stopped, or None.");

  m.def(
      "inspect",
      [](const qx::Layout& layout, const py::object& data) {
        // The buffer is held while Inspect runs with the interpreter lock released.
        BufferBytes buffer(data);
        py::gil_scoped_release release;
        return qx::Inspect(layout, buffer.view());
      },
      py::arg("layout"), py::arg("data"),
      "The map of an image (ImageMap): every part, and each block's slots and fields. "
      "Lenient: a damaged image gives its map up to the damage.");
  m.def(
      "hexdump",
      [](const py::object& data, const qx::ImageMap* map) {
        // map is null when the argument is omitted or None; the ImageMap it points to stays owned
        // by the caller's Python object for the whole call.
        BufferBytes buffer(data);
        py::gil_scoped_release release;
        return qx::HexDump(buffer.view(), map);
      },
      py::arg("data"), py::arg("map") = nullptr,
      "Hex lines of data as `qx dump` prints them; with an ImageMap, each part under a "
      "line naming it.");
}
