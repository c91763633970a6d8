# SPDX-License-Identifier: MIT
# The Python reference of libnavlet, built by the `docs` target with
# Debian's Sphinx (python3-sphinx). It is written by hand beside the module's
# own docstrings, which `help(libnavlet)` shows; tests/python/test_reference.py
# checks that every public name of the module is described here.
project = "libnavlet"
author = "navlet"
copyright = "navlet contributors"
extensions = []
html_theme = "alabaster"
html_theme_options = {"nosidebar": False}
html_title = "libnavlet: the Python reference"
exclude_patterns = []
