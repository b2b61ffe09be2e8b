"""Where the Python binding looks for the library: the caller's path, then
TORVIQ_DLL_PATH, then the module's own folder, then (on Linux) the system's
library folders by soname, and an error that names every place tried. Each test imports a fresh copy of the torviq package's module from a scratch
folder (so that "the module's folder" is one the test controls) and replaces
only the final load call with a stand-in that loads files starting with
STAND_IN and refuses the others as a wrong-width DLL would; the soname
loads only when a test says the system has it installed.

    test_python_loader.py BINDINGS_DIR
"""
import importlib.util
import os
import shutil
import sys
import tempfile
import unittest
from unittest import mock

BINDINGS_DIR = sys.argv.pop(1)
STAND_IN = b"stand-in library\n"


class StandInLoader:
    def __init__(self, soname):
        self.loaded = []
        self.soname = soname
        self.installed = False

    def __call__(self, path):
        if path == self.soname:
            if not self.installed:
                raise OSError(f"{path}: cannot open shared object file")
            self.loaded.append(path)
            return mock.Mock(_name=path)
        with open(path, "rb") as library:
            if library.read(len(STAND_IN)) != STAND_IN:
                raise OSError(f"{path}: wrong ELF class")
        self.loaded.append(path)
        return mock.Mock(_name=path)


class LoaderTest(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, scratch)
        self.folders = {}
        for name in ("module", "given", "environment"):
            self.folders[name] = os.path.join(scratch, name)
            os.mkdir(self.folders[name])
        # The package's module, whose folder is the package's.
        module_file = os.path.join(self.folders["module"], "__init__.py")
        shutil.copy(os.path.join(BINDINGS_DIR, "torviq", "__init__.py"), module_file)
        module_spec = importlib.util.spec_from_file_location("torviq_under_test", module_file)
        self.torviq = importlib.util.module_from_spec(module_spec)
        module_spec.loader.exec_module(self.torviq)
        self.loader = StandInLoader(self.torviq.SYSTEM_LIBRARY)
        patch = mock.patch.object(self.torviq, "_load", self.loader)
        patch.start()
        self.addCleanup(patch.stop)
        environment = mock.patch.dict(os.environ)
        environment.start()
        self.addCleanup(environment.stop)
        os.environ.pop(self.torviq.ENVIRONMENT_VARIABLE, None)

    def library_in(self, folder, content=STAND_IN):
        path = os.path.join(self.folders[folder], self.torviq.LIBRARY_FILE)
        with open(path, "wb") as library:
            library.write(content)
        return path

    def test_search_order(self):
        # (libraries present, path given, environment variable, expected)
        cases = [
            (("given", "environment", "module"), "given", "environment", "given"),
            (("environment", "module"), "given", "environment", "environment"),
            (("module",), "given", "environment", "module"),
            (("given", "module"), None, None, "module"),
            (("environment", "module"), None, "environment", "environment"),
        ]
        for present, given, environment, expected in cases:
            with self.subTest(present=present, given=given, environment=environment):
                for folder in self.folders:
                    path = os.path.join(self.folders[folder], self.torviq.LIBRARY_FILE)
                    if os.path.exists(path):
                        os.remove(path)
                paths = {folder: self.library_in(folder) for folder in present}
                if environment:
                    os.environ[self.torviq.ENVIRONMENT_VARIABLE] = self.folders[environment]
                else:
                    os.environ.pop(self.torviq.ENVIRONMENT_VARIABLE, None)
                given_folder = self.folders[given] if given else None
                self.loader.loaded.clear()
                self.torviq.find_library(given_folder)
                self.assertEqual(self.loader.loaded, [paths[expected]])

    def test_a_path_may_name_the_file_itself(self):
        path = os.path.join(self.folders["given"], "renamed.so")
        with open(path, "wb") as library:
            library.write(STAND_IN)
        self.torviq.find_library(path)
        self.assertEqual(self.loader.loaded, [path])

    def test_a_library_that_does_not_load_is_passed_over(self):
        self.library_in("given", b"a DLL of the other width")
        module_library = self.library_in("module")
        self.torviq.find_library(self.folders["given"])
        self.assertEqual(self.loader.loaded, [module_library])

    def test_the_error_names_every_place_tried_and_why(self):
        unloadable = self.library_in("environment", b"a DLL of the other width")
        os.environ[self.torviq.ENVIRONMENT_VARIABLE] = self.folders["environment"]
        with self.assertRaises(self.torviq.LibraryNotFoundError) as raised:
            self.torviq.find_library(self.folders["given"])
        message = str(raised.exception)
        given = os.path.join(self.folders["given"], self.torviq.LIBRARY_FILE)
        in_module = os.path.join(self.folders["module"], self.torviq.LIBRARY_FILE)
        expected_lines = [
            f"{given} (the path given): no such file",
            f"{unloadable} ({self.torviq.ENVIRONMENT_VARIABLE}): {unloadable}: wrong ELF class",
            f"{in_module} (the module's folder): no such file",
        ]
        if self.torviq.SYSTEM_LIBRARY:
            soname = self.torviq.SYSTEM_LIBRARY
            expected_lines.append(f"{soname} (the system's library folders): "
                                  f"{soname}: cannot open shared object file")
        lines = [line.strip() for line in message.splitlines()[1:]]
        self.assertEqual(lines, expected_lines)
        self.assertIn(self.torviq.LIBRARY_FILE, message.splitlines()[0])
        self.assertIsInstance(raised.exception, OSError)
        self.assertEqual(len(raised.exception.tried), len(expected_lines))

    @unittest.skipIf(sys.platform == "win32", "no system search on Windows")
    def test_the_system_copy_comes_last(self):
        self.loader.installed = True
        self.assertEqual(self.torviq.find_library()._name, self.torviq.SYSTEM_LIBRARY)
        module_library = self.library_in("module")
        self.loader.loaded.clear()
        self.torviq.find_library()
        self.assertEqual(self.loader.loaded, [module_library])

    def test_device_passes_its_library_path_on(self):
        with self.assertRaises(self.torviq.LibraryNotFoundError) as raised:
            self.torviq.Device(3, library_path=self.folders["given"])
        self.assertIn(self.folders["given"], str(raised.exception))

    def test_the_real_loader_reports_a_file_that_is_no_library(self):
        path = self.library_in("given", b"not a shared object at all")
        with mock.patch.object(self.torviq, "_load", self.torviq.ctypes.CDLL
                               if sys.platform != "win32" else self.torviq.ctypes.WinDLL):
            with self.assertRaises(self.torviq.LibraryNotFoundError) as raised:
                self.torviq.find_library(path)
        place, reason = raised.exception.tried[0]
        self.assertEqual(place, f"{path} (the path given)")
        self.assertNotEqual(reason, "no such file")


if __name__ == "__main__":
    unittest.main()
