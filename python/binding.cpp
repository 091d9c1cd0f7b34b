// f05toxyz._f05toxyz: the frames of a structure file for Python, read by
// the converter's own run (conversion/frames.h). Only the crossing of the
// language boundary is here; what the results mean is the package's
// (f05toxyz/__init__.py).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>

#include "conversion/frames.h"
#include "platform/system_platform.h"

namespace py = pybind11;

namespace {

conversion::Blocks blocks_named(const std::string& name) {
  if (name == "all") return conversion::Blocks::all;
  if (name == "last") return conversion::Blocks::last;
  if (name == "first") return conversion::Blocks::first;
  throw py::value_error("blocks must be 'first', 'last' or 'all', not '" + name + "'");
}

// A frame as (number, atomic numbers, symbols, positions): an int32 array
// of n, a list of n str, an n x 3 float64 array.
py::tuple frame_tuple(const conversion::Frame& frame) {
  const auto atoms = static_cast<py::ssize_t>(frame.positions.size());
  py::array_t<std::int32_t> numbers(atoms);
  py::array_t<double> positions({atoms, py::ssize_t{3}});
  auto number_at = numbers.mutable_unchecked<1>();
  auto position_at = positions.mutable_unchecked<2>();
  py::list symbols;
  for (py::ssize_t i = 0; i < atoms; ++i) {
    const auto k = static_cast<std::size_t>(i);
    number_at(i) = frame.atomic_numbers[k];
    symbols.append(py::str(frame.symbols[k]));
    for (py::ssize_t axis = 0; axis < 3; ++axis)
      position_at(i, axis) = frame.positions[k][static_cast<std::size_t>(axis)];
  }
  return py::make_tuple(frame.number, numbers, symbols, positions);
}

// Bytes from the file (a title, a name) as str: UTF-8, any other byte as
// \xhh, as the XYZ comment line shows it.
py::str text_of(const std::string& bytes) {
  return py::reinterpret_steal<py::str>(PyUnicode_DecodeUTF8(
      bytes.data(), static_cast<py::ssize_t>(bytes.size()), "backslashreplace"));
}

py::list texts_of(const std::vector<std::string>& lines) {
  py::list texts;
  for (const std::string& line : lines) texts.append(text_of(line));
  return texts;
}

// read(path: bytes, blocks: str, codata: bool) -> dict with status,
// frames, input, title, reports, code and warnings.
py::dict read_structure(const py::bytes& path, const std::string& blocks, bool codata) {
  const std::string name = path;
  conversion::FramesRequest request;
  request.input = name;
  request.blocks = blocks_named(blocks);
  request.factor = codata ? conversion::Factor::codata : conversion::Factor::traditional;
  platform::SystemPlatform system;
  const conversion::FramesRead result = conversion::read_frames(system, request);

  py::list frames;
  for (const conversion::Frame& frame : result.frames) frames.append(frame_tuple(frame));
  py::dict outcome;
  outcome["status"] = result.status;
  outcome["frames"] = frames;
  outcome["input"] = text_of(result.input);
  outcome["title"] = text_of(result.title);
  outcome["reports"] = texts_of(result.reports);
  outcome["code"] = result.code;
  outcome["warnings"] = texts_of(result.warnings);
  return outcome;
}

}  // namespace

PYBIND11_MODULE(_f05toxyz, module) {
  module.doc() = "The converter's run, its frames handed back (see the package f05toxyz).";
  module.def("read", &read_structure, py::arg("path"), py::arg("blocks"), py::arg("codata"));
  module.attr("version") = F05TOXYZ_VERSION;
}
