"""The one way the benchmarks time a function."""
import gc
import timeit


def run_once(function):
    """One run of function(), in seconds, after a collection."""
    gc.collect()
    start = timeit.default_timer()
    function()
    return timeit.default_timer() - start


def best(function, repeat):
    """The shortest of `repeat` runs of function(), in seconds."""
    return min(run_once(function) for _ in range(repeat))


def best_each(functions, repeat):
    """The shortest of `repeat` runs of each function, the functions taking turns run by run:
    a measure and its reference then meet the same spells of a shared machine, where one after
    the other could meet a quiet spell and a busy one."""
    times = [[] for _ in functions]
    for _ in range(repeat):
        for function, runs in zip(functions, times):
            runs.append(run_once(function))
    return [min(runs) for runs in times]
