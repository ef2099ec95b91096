"""The class toolkit: C++-bodied classes and functions behave as Python ones."""

import asyncio
import enum
import inspect
import pickle
import sys
import threading
import types

import prettytable
import pytest

a = pytest.importorskip("_tk_spike_a", reason="toolkit test modules not built")
b = pytest.importorskip("_tk_spike_b")


class TestMetadata:
    @pytest.mark.parametrize(
        "obj, module, qualname",
        [
            (a.Spike, "_tk_spike_a", "Spike"),
            (a.Spike.__init__, "_tk_spike_a", "Spike.__init__"),
            (a.Spike.describe, "_tk_spike_a", "Spike.describe"),
            (a.Spike.make, "_tk_spike_a", "Spike.make"),
            (a.Spike.create.__func__, "_tk_spike_a", "Spike.create"),
            (a.Spike.value.fget, "_tk_spike_a", "Spike.value"),
            (a.Spike.Inner, "_tk_spike_a", "Spike.Inner"),
            (a.Spike.Inner.hello, "_tk_spike_a", "Spike.Inner.hello"),
            (a.Spike.Color, "_tk_spike_a", "Spike.Color"),
            (a.Spike.Color.label, "_tk_spike_a", "Spike.Color.label"),
            (a.bind, "_tk_spike_a", "bind"),
            (b.Derived, "_tk_spike_b", "Derived"),
            (b.Derived.name, "_tk_spike_b", "Derived.name"),
        ],
    )
    def test_module_and_qualname(self, obj, module, qualname):
        assert obj.__module__ == module
        assert obj.__qualname__ == qualname

    @pytest.mark.parametrize(
        "obj, doc",
        [
            (a.Spike, "A spike."),
            (a.Spike.__init__, "Make a spike."),
            (a.Spike.make, "Static factory."),
            (a.Spike.value, "The value."),
            (a.Spike.scaled, None),
            (a.bind, "Return what was bound."),
        ],
    )
    def test_doc_is_exact(self, obj, doc):
        assert obj.__doc__ == doc

    def test_signatures(self):
        assert str(inspect.signature(a.Spike.__init__)) == "(self, value, scale=2, items=[])"
        assert str(inspect.signature(a.Spike)) == "(value, scale=2, items=[])"
        assert str(inspect.signature(a.Spike(1).describe)) == "()"
        assert str(inspect.signature(a.Spike.make)) == "(value)"
        assert str(inspect.signature(a.Spike.create)) == "(value)"
        assert str(inspect.signature(a.bind)) == "(a, b=1, *args, k=3, **kwargs)"

    def test_default_objects_are_created_once(self):
        default = inspect.signature(a.Spike.__init__).parameters["items"].default
        first, second = a.Spike(1), a.Spike(2)
        assert first.items is second.items is default
        assert a.Spike.__init__.__defaults__ == (2, default)
        assert a.bind.__kwdefaults__ == {"k": 3}

    def test_repr_and_attributes(self):
        assert repr(a.Spike.describe).startswith("<function Spike.describe at ")
        a.Spike.describe.custom = 1  # functions carry a __dict__ like Python ones
        assert a.Spike.describe.custom == 1
        del a.Spike.describe.custom


class TestBinding:
    def test_method_binds_like_a_function(self):
        s = a.Spike(3)
        bound = s.scaled
        assert isinstance(bound, types.MethodType)
        assert bound.__self__ is s and bound.__func__ is a.Spike.scaled
        assert s.scaled() == a.Spike.scaled(s) == 6

    @pytest.mark.parametrize(
        "args, kwargs, expected",
        [
            ((1,), {}, (1, 1, (), 3, {})),
            ((1, 2, 3, 4), {}, (1, 2, (3, 4), 3, {})),
            ((), {"a": 1, "b": 2}, (1, 2, (), 3, {})),
            ((1,), {"k": 9, "z": 0}, (1, 1, (), 9, {"z": 0})),
        ],
    )
    def test_arguments(self, args, kwargs, expected):
        assert a.bind(*args, **kwargs) == expected

    @pytest.mark.parametrize(
        "args, kwargs, expected",
        [
            ((1,), {"e": 5}, (1, 1, 2, 3, 5)),
            ((1,), {"b": 7, "c": 8, "d": 9, "e": 5}, (1, 7, 8, 9, 5)),
            ((1, 7), {"c": 8, "d": 9, "e": 0}, (1, 7, 8, 9, 0)),
            ((), {"a": 1, "b": 2, "c": 3, "d": 4, "e": 5}, (1, 2, 3, 4, 5)),
            ((1,), {"b": 7, "c": 8, "e": 5}, (1, 7, 8, 3, 5)),
            ((1,), {"c": 8, "b": 7, "e": 5}, (1, 7, 8, 3, 5)),
            ((1, 2, 3), {"e": 4}, (1, 2, 3, 3, 4)),
        ],
        ids=["one keyword", "all in order", "rest in order", "all by keyword", "default between",
             "out of order", "keyword-only after positional"],
    )
    def test_keywords_bind_with_the_defaults(self, args, kwargs, expected):
        assert a.params(*args, **kwargs) == expected

    @pytest.mark.parametrize(
        "call, message",
        [
            (lambda: a.add(1), "add() missing 1 required positional argument: 'b'"),
            (lambda: a.add(), "add() missing 2 required positional arguments: 'a' and 'b'"),
            (lambda: a.add(1, 2, 3), "add() takes 2 positional arguments but 3 were given"),
            (lambda: a.add(1, a=2), "add() got multiple values for argument 'a'"),
            (lambda: a.add(1, c=2), "add() got an unexpected keyword argument 'c'"),
            (lambda: a.need_kw(1), "need_kw() missing 1 required keyword-only argument: 'k'"),
            (lambda: a.params(1, b=2, c=3, d=4),
             "params() missing 1 required keyword-only argument: 'e'"),
            (lambda: a.params(1, a=2, e=1), "params() got multiple values for argument 'a'"),
            (lambda: a.params(1, b=2, z=1, e=1), "params() got an unexpected keyword argument 'z'"),
            (lambda: a.Spike(), "Spike.__init__() missing 1 required positional argument: 'value'"),
            (
                lambda: a.Spike(1, 2, 3, 4),
                "Spike.__init__() takes from 2 to 4 positional arguments but 5 were given",
            ),
        ],
    )
    def test_argument_errors_read_like_python(self, call, message):
        with pytest.raises(TypeError) as info:
            call()
        assert str(info.value) == message

    def test_static_and_class_methods(self):
        assert type(a.Spike.make(4)) is a.Spike
        assert type(b.Derived.create(4)) is b.Derived

        class Local(a.Spike):
            count = 10

        assert Local.bump() == 11 and a.Spike.count == 0

    def test_class_attribute_is_shared_at_run_time(self):
        s = a.Spike(1)
        try:
            a.Spike.count = 5
            assert s.count == 5
            assert a.Spike.bump() == 6
        finally:
            a.Spike.count = 0

    def test_property_with_setter(self):
        s = a.Spike(1)
        s.value = 7
        assert s.value == 7 and s.scaled() == 14
        with pytest.raises(TypeError, match="value must be integer"):
            s.value = "x"
        assert s.value == 7


class TestInheritance:
    def test_python_override_is_reached_from_cpp(self):
        class Named(a.Spike):
            def name(self):
                return "py"

        assert Named(2).describe() == "py=2"

    def test_cross_module_cooperative_super(self):
        d = b.Derived(5)
        assert d.trail == ["Derived", "Mixin"]
        assert (d.value, d.scale) == (5, 10)
        assert d.describe() == "derived/spike=5"
        assert [c.__name__ for c in b.Derived.__mro__] == ["Derived", "Mixin", "Spike", "object"]

    def test_python_subclass_of_cross_module_class(self):
        class Leaf(b.Derived):
            def name(self):
                return "leaf/" + super().name()

        assert Leaf(1).describe() == "leaf/derived/spike=1"

    def test_nested_enum(self):
        color = a.Spike.Color
        assert issubclass(color, enum.IntEnum)
        assert [m.name for m in color] == ["RED", "GREEN"]
        assert color(2) is color.GREEN and color.GREEN.label() == "green"
        assert color.RED == 1

    def test_python_bases(self):
        d = a.SpikeDict(x=2, y=3)
        assert isinstance(d, dict) and d.total() == 5
        table = a.SpikeTable(["a", "b"])
        table.add_row([1, 2])
        assert isinstance(table, prettytable.PrettyTable) and "| 1 | 2 |" in table.get_string()

    def test_timer_base_runs_on_its_thread(self):
        seen = []
        done = threading.Event()
        timer = a.SpikeTimer(lambda: (seen.append(threading.current_thread()), done.set()))
        timer.start()
        assert done.wait(10)
        timer.join(10)
        assert seen == [timer]


# Every way of calling run: the call path's fast and slow bindings, bound and unbound.
RUN_CALLS = {
    "defaults": lambda o: o.run(),
    "positional": lambda o: o.run(5),
    "keyword": lambda o: o.run(x=5),
    "unbound": lambda o: type(o).run(o, 5),
    "self_by_keyword": lambda o: type(o).run(x=5, self=o),
    "by_name_from_cpp": lambda o: o.run_own(5),
}


class TestGuard:
    """A guard declared on a class runs before the body of the member as each class
    derived from it resolves it: its own, a subclass's of another module, a mixin's."""

    @pytest.mark.parametrize("call", RUN_CALLS.values(), ids=RUN_CALLS)
    @pytest.mark.parametrize("cls, owner", [(a.Guarded, "Guarded"),
                                            (b.GuardedDerived, "GuardedDerived"),
                                            (a.Mixed, "RunMixin")])
    def test_refuses_before_the_body(self, cls, owner, call):
        obj = cls()
        assert call(obj) == owner
        obj.blocked = True
        ran = list(obj.calls)
        with pytest.raises(PermissionError, match="^blocked$"):
            call(obj)
        assert obj.calls == ran

    def test_coroutine_refused_before_it_is_made(self):
        obj = a.Guarded()
        assert asyncio.run(obj.arun(1)) == "arun"
        obj.blocked = True
        with pytest.raises(PermissionError, match="^blocked$"):
            obj.arun(2)
        assert obj.calls == [("arun", 1)]

    def test_metadata_unchanged(self):
        run = b.GuardedDerived.run
        assert (run.__qualname__, run.__module__, run.__objclass__) == (
            "GuardedDerived.run", "_tk_spike_b", b.GuardedDerived)
        assert str(inspect.signature(a.Mixed.run)) == "(self, x=1)"
        assert a.Guarded.run.__doc__ == "Run once." and a.Mixed.run.__objclass__ is a.RunMixin

    def test_python_override_runs_the_guard_through_super(self):
        class Plain(a.Guarded):
            def run(self, x=1):
                return "plain"

        class Cooperative(a.Guarded):
            def run(self, x=1):
                return super().run(x)

        plain, cooperative = Plain(), Cooperative()
        plain.blocked = cooperative.blocked = True
        assert plain.run() == "plain"
        with pytest.raises(PermissionError):
            cooperative.run()

    def test_member_that_cannot_run_a_guard_fails_its_declaration(self):
        with pytest.raises(RuntimeError, match="GuardedStatic.make: a guard runs before a "
                                               "function of the toolkit only"):
            a.guard_static()


class TestErrors:
    def test_raise_builds_through_python_constructor(self):
        with pytest.raises(a.SpikeError) as info:
            a.fail("boom")
        assert (info.value.message, info.value.code, info.value.args) == ("boom", 7, ("boom",))

    def test_cpp_exceptions_become_python_errors(self):
        with pytest.raises(IndexError, match="index out of range in C\\+\\+"):
            a.cpp_error()

    def test_exception_subclass_pickles(self):
        err = pickle.loads(pickle.dumps(a.SpikeError("x")))
        assert isinstance(err, a.SpikeError) and err.args == ("x",)

    def test_caught_error_handled_with_the_frames_that_raised(self):
        def hook():
            raise RuntimeError("plain")           # no try/finally around it

        text = a.handled_text(hook)
        assert text.startswith("Traceback (most recent call last):")
        assert 'in hook\n    raise RuntimeError("plain")' in text
        assert text.rstrip().endswith("RuntimeError: plain")
        assert sys.exc_info() == (None, None, None)   # the handled exception is given back


def test_keyword_calls_with_many_arguments():
    class Taker:
        def take(self, *args, k):
            return args, k

    expected = (tuple(range(20)), True)
    assert a.call_many(lambda *args, k: (args, k), Taker()) == (expected, expected)


def test_signature_made_once_when_threads_ask_at_once(monkeypatch):
    fn = a.make_function()                        # no signature built yet
    real = inspect.Signature
    both = threading.Barrier(2, timeout=5)

    def slow(*args, **kwargs):
        both.wait()                               # each thread builds one meanwhile
        return real(*args, **kwargs)

    monkeypatch.setattr(inspect, "Signature", slow)
    seen = []
    threads = [threading.Thread(target=lambda: seen.append(fn.__signature__)) for _ in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(10)
    assert len(seen) == 2 and seen[0] is seen[1] is fn.__signature__
    assert str(seen[0]) == "(a, b=1)"
