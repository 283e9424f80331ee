// The Stream and byte[] overloads and the async variants: byte for byte the
// path calls' files, in every output format, with the streams' positions
// respected and the temporary folder gone afterwards, on success and failure.
using System;
using System.Collections.Generic;
using System.Drawing;
using System.IO;
using System.Linq;
using System.Threading;
using System.Threading.Tasks;
using Velmora;
using Xunit;

namespace ImgWatermarkPackageTests
{
    [Collection("library")]
    public sealed class StreamAndAsyncTests
    {
        readonly Fixture f;

        public StreamAndAsyncTests(Fixture fixture) { f = fixture; }

        // The folders the overloads leave in the temp folder: none.
        static string[] Leftovers() =>
            Directory.GetDirectories(Path.GetTempPath(), "velmora-imgwatermark-*");

        // (format, the path call's output name): the path call's extension picks the format.
        public static IEnumerable<object[]> Formats() => new[]
        {
            new object[] { OutputFormat.SameAsInput, "same.bmp" },
            new object[] { OutputFormat.Jpeg, "out.jpg" },
            new object[] { OutputFormat.Png, "out.png" },
            new object[] { OutputFormat.Bmp, "out.bmp" },
        };

        [Theory]
        [MemberData(nameof(Formats))]
        public async Task Text_through_streams_bytes_and_tasks_gives_the_path_calls_file(OutputFormat format, string name)
        {
            string dir = f.NewDir("text " + format);
            string viaPath = Path.Combine(dir, name);
            Color color = Color.FromArgb(250, 40, 90);
            ImgWatermark.Text(f.Photo, viaPath, "(c) Velmora\nproof", color, 36, 0.7f, 25, Position.Tile);
            byte[] expected = File.ReadAllBytes(viaPath), photo = File.ReadAllBytes(f.Photo);

            // A stream read from its current position, written at the output's.
            var input = new MemoryStream();
            input.Write(new byte[] { 1, 2, 3 }, 0, 3);
            input.Write(photo, 0, photo.Length);
            input.Position = 3;
            var output = new MemoryStream();
            output.Write(new byte[] { 9 }, 0, 1);
            ImgWatermark.Text(input, output, "(c) Velmora\nproof", color, 36, 0.7f, 25, Position.Tile, format);
            Assert.Equal(new byte[] { 9 }.Concat(expected), output.ToArray());

            Assert.Equal(expected, ImgWatermark.Text(photo, "(c) Velmora\nproof", color, 36, 0.7f, 25, Position.Tile, format));
            Assert.Equal(expected, await ImgWatermark.TextAsync(photo, "(c) Velmora\nproof", color, 36, 0.7f, 25,
                Position.Tile, format));
            using (var file = File.OpenRead(f.Photo))
            {
                var async = new MemoryStream();
                await ImgWatermark.TextAsync(file, async, "(c) Velmora\nproof", color, 36, 0.7f, 25, Position.Tile, format);
                Assert.Equal(expected, async.ToArray());
            }
            string viaTask = Path.Combine(dir, "task " + name);
            await ImgWatermark.TextAsync(f.Photo, viaTask, "(c) Velmora\nproof", color, 36, 0.7f, 25, Position.Tile);
            Fixture.AssertSameFile(viaPath, viaTask);
            Assert.Empty(Leftovers());
        }

        [Theory]
        [MemberData(nameof(Formats))]
        public async Task Image_through_streams_bytes_and_tasks_gives_the_path_calls_file(OutputFormat format, string name)
        {
            string dir = f.NewDir("image " + format);
            string viaPath = Path.Combine(dir, name);
            ImgWatermark.Image(f.Photo, viaPath, f.Logo, 0.8f, Position.BottomRight, 0.5f);
            byte[] expected = File.ReadAllBytes(viaPath), photo = File.ReadAllBytes(f.Photo);

            var output = new MemoryStream();
            ImgWatermark.Image(new MemoryStream(photo), output, f.Logo, 0.8f, Position.BottomRight, 0.5f, format);
            Assert.Equal(expected, output.ToArray());
            Assert.Equal(expected, ImgWatermark.Image(photo, f.Logo, 0.8f, Position.BottomRight, 0.5f, format));
            Assert.Equal(expected, await ImgWatermark.ImageAsync(photo, f.Logo, 0.8f, Position.BottomRight, 0.5f, format));
            var async = new MemoryStream();
            await ImgWatermark.ImageAsync(new MemoryStream(photo), async, f.Logo, 0.8f, Position.BottomRight, 0.5f, format);
            Assert.Equal(expected, async.ToArray());
            string viaTask = Path.Combine(dir, "task " + name);
            await ImgWatermark.ImageAsync(f.Photo, viaTask, f.Logo, 0.8f, Position.BottomRight, 0.5f);
            Fixture.AssertSameFile(viaPath, viaTask);
            Assert.Empty(Leftovers());
        }

        [Fact]
        public async Task Failures_leave_no_temporary_folder_and_write_nothing()
        {
            byte[] notImage = System.Text.Encoding.ASCII.GetBytes("hello\n");
            var output = new MemoryStream();
            var e = Assert.Throws<ImgWatermarkException>(() => ImgWatermark.Text(new MemoryStream(notImage), output, "x"));
            Assert.Equal(ImgWatermarkErrorKind.Decode, e.Kind);
            Assert.Matches("^cannot decode image .*velmora-imgwatermark-[0-9a-f]{32}.input [(]unknown image type[)]$",
                e.Message);
            Assert.Equal(0, output.Length);
            await Assert.ThrowsAsync<ImgWatermarkException>(() => ImgWatermark.ImageAsync(notImage, f.Logo));
            var missingLogo = Assert.Throws<ImgWatermarkException>(() =>
                ImgWatermark.Image(File.ReadAllBytes(f.Photo), Path.Combine(f.Work, "missing logo.png")));
            Assert.Equal(ImgWatermarkErrorKind.Read, missingLogo.Kind);
            Assert.Empty(Leftovers());

            Assert.Throws<ArgumentException>(() => ImgWatermark.Text(new MemoryStream(notImage, false),
                new MemoryStream(new byte[4], false), "x"));
            using (var writeOnly = new FileStream(Path.Combine(f.Work, "write only"), FileMode.Create, FileAccess.Write))
                Assert.Equal("input", Assert.Throws<ArgumentException>(() =>
                    ImgWatermark.Image(writeOnly, new MemoryStream(), f.Logo)).ParamName);
        }

        [Fact]
        public async Task A_cancelled_token_stops_the_call_before_it_starts()
        {
            string dir = f.NewDir("cancelled");
            using (var cancelled = new CancellationTokenSource())
            {
                cancelled.Cancel();
                var token = cancelled.Token;
                byte[] photo = File.ReadAllBytes(f.Photo);
                var calls = new Func<Task>[]
                {
                    () => ImgWatermark.TextAsync(f.Photo, Path.Combine(dir, "t.png"), "x", cancellationToken: token),
                    () => ImgWatermark.TextAsync(photo, "x", cancellationToken: token),
                    () => ImgWatermark.ImageAsync(f.Photo, Path.Combine(dir, "i.png"), f.Logo, cancellationToken: token),
                    () => ImgWatermark.ImageAsync(new MemoryStream(photo), new MemoryStream(), f.Logo,
                        cancellationToken: token),
                    () => ImgWatermark.BatchAsync(f.Work, Path.Combine(dir, "b"), "x", cancellationToken: token),
                    () => ImgWatermark.BatchFilesAsync(f.Work, Path.Combine(dir, "bf"), "x", cancellationToken: token),
                };
                foreach (var call in calls) await Assert.ThrowsAnyAsync<OperationCanceledException>(call);
            }
            Assert.Empty(Directory.GetFileSystemEntries(dir));
            Assert.Empty(Leftovers());
        }

        [Fact]
        public async Task Batch_async_gives_the_batchs_count_and_files()
        {
            string input = f.NewDir("async batch in");
            File.Copy(f.Photo, Path.Combine(input, "one.bmp"));
            File.Copy(f.Logo, Path.Combine(input, "two.tga"));
            ImgWatermark.Text(f.Photo, Path.Combine(input, "three.png"), "source");
            string sync = Path.Combine(f.Work, "async batch sync"), viaTask = Path.Combine(f.Work, "async batch task");
            Assert.Equal(2, ImgWatermark.Batch(input, sync, "PROOF", 24, 0.5f, Position.BottomLeft));
            Assert.Equal(2, await ImgWatermark.BatchAsync(input, viaTask, "PROOF", 24, 0.5f, Position.BottomLeft));
            foreach (string name in new[] { "one.bmp", "three.png" })
                Fixture.AssertSameFile(Path.Combine(sync, name), Path.Combine(viaTask, name));
            var results = await ImgWatermark.BatchFilesAsync(input, Path.Combine(f.Work, "async batch files"), "PROOF", 24,
                0.5f, Position.BottomLeft);
            Assert.Equal(new[] { "one.bmp", "three.png" }, results.Select(r => Path.GetFileName(r.InputPath)));
            Assert.All(results, r => Fixture.AssertSameFile(Path.Combine(sync, Path.GetFileName(r.OutputPath)),
                r.OutputPath));
        }
    }
}
