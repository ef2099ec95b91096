"""Hypothesis strategies shared by the decoder property tests.

``json_tree(leaves, keys)`` draws JSON-like values: the leaves, nested in lists
and in dicts with keys drawn from ``keys``. It is built from named functions,
not lambdas: hypothesis describes a lambda by parsing its source file, and
under the deep stack of a recursive draw that parse can hit an AST recursion
bug of CPython 3.11 ("AST constructor recursion depth mismatch"), which then
fails the test as flaky. Tests that map such values use named functions too.
"""

from hypothesis import strategies as st

__all__ = ["json_tree"]


def json_tree(leaves, keys=st.text(max_size=6), max_size=4, dict_size=None, max_leaves=12):
    """Lists of up to max_size items, dicts of up to dict_size (default max_size)."""
    dict_size = max_size if dict_size is None else dict_size

    def lists_and_dicts(inner):
        return st.lists(inner, max_size=max_size) | st.dictionaries(keys, inner,
                                                                    max_size=dict_size)

    return st.recursive(leaves, lists_and_dicts, max_leaves=max_leaves)
