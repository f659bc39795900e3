"""The one way the benchmarks time a function."""
import gc
import timeit


def best(function, repeat):
    """The shortest of `repeat` runs of function(), in seconds, each after a collection."""
    times = []
    for _ in range(repeat):
        gc.collect()
        start = timeit.default_timer()
        function()
        times.append(timeit.default_timer() - start)
    return min(times)
