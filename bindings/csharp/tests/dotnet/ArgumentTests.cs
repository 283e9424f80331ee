// The layer's own checks, before any library call: the text rule and its
// opt-out, opacities and scales that can only be mistakes, nulls, colours,
// and the kind an ImgWatermarkException reads from the library's message.
using System;
using System.Collections.Generic;
using System.Drawing;
using System.IO;
using System.Linq;
using System.Threading.Tasks;
using Velmora;
using Xunit;

namespace ImgWatermarkPackageTests
{
    [Collection("library")]
    public sealed class ArgumentTests
    {
        const string Rule = "cannot be drawn: the embedded font draws ASCII only";
        readonly Fixture f;

        public ArgumentTests(Fixture fixture) { f = fixture; }

        // Leaves a known message in the library's error text: a call the layer
        // refuses never reaches the library, so the text stays.
        static string LeaveAMessage()
        {
            ImgWatermark.Native.imgwatermark_text(null, "x", "x", 32, 1, 0, 0, 255, 255, 255);
            return ImgWatermark.LastError();
        }

        // A synchronous call as a task, so that one list holds both kinds.
        static Func<Task> Sync(Action call) => () => { call(); return Task.CompletedTask; };

        // Every call that takes text, on the same text.
        List<Func<string, Task>> TextCalls(string output)
        {
            byte[] photo = File.ReadAllBytes(f.Photo);
            return new List<Func<string, Task>>
            {
                t => Sync(() => ImgWatermark.Text(f.Photo, output, t))(),
                t => Sync(() => ImgWatermark.Text(f.Photo, output, t, Color.Red))(),
                t => Sync(() => ImgWatermark.Text(new MemoryStream(photo), new MemoryStream(), t))(),
                t => Sync(() => ImgWatermark.Text(photo, t))(),
                t => ImgWatermark.TextAsync(f.Photo, output, t),
                t => ImgWatermark.TextAsync(photo, t),
                t => Sync(() => ImgWatermark.Batch(f.Work, output, t))(),
                t => Sync(() => ImgWatermark.BatchFiles(f.Work, output, t))(),
                t => ImgWatermark.BatchAsync(f.Work, output, t),
            };
        }

        // (text, the ArgumentException's message): the first character
        // outside printable ASCII and '\n', its position and the rule.
        public static IEnumerable<object[]> RefusedTexts() => new[]
        {
            new object[] { "© 2026 Velmora", "'©' at 0 " + Rule + "; write (c)" },
            new object[] { "José", "'é' at 3 " + Rule },
            new object[] { "(c) Velmora™", "'™' at 11 " + Rule + "; write (tm)" },
            new object[] { "proof 写真", "'写' at 6 " + Rule },
            new object[] { "📷 photo", "'📷' at 0 " + Rule },
            new object[] { "cafe\u0301", "'\u0301' at 4 " + Rule },
            new object[] { "a\tb", "U+0009 at 1 " + Rule + "; write spaces" },
            new object[] { "ab\rcd", "U+000D at 2 " + Rule + "; write \\n" },
            new object[] { "ab\u007f", "U+007F at 2 " + Rule },
            new object[] { "nul\0", "U+0000 at 3 " + Rule },
            new object[] { "lone \ud800 half", "U+D800 at 5 " + Rule },
            new object[] { "“quoted” – really…", "'“' at 0 " + Rule + "; write \"" },
        };

        // Not enumerated at discovery, which would turn the lone surrogate into U+FFFD.
        [Theory]
        [MemberData(nameof(RefusedTexts), DisableDiscoveryEnumeration = true)]
        public async Task Text_the_font_cannot_draw_is_refused_before_any_call(string text, string message)
        {
            string output = Path.Combine(f.NewDir("refused text"), "never.png");
            foreach (var call in TextCalls(output))
            {
                string before = LeaveAMessage();
                var e = await Assert.ThrowsAsync<ArgumentException>(() => call(text));
                Assert.Equal("text", e.ParamName);
                Assert.StartsWith(message + " (Parameter 'text')", e.Message);
                Assert.Equal(before, ImgWatermark.LastError());
            }
            Assert.False(File.Exists(output));
        }

        [Fact]
        public void Printable_ASCII_passes_and_CRLF_draws_as_LF()
        {
            string dir = f.NewDir("ascii");
            string every = new string(Enumerable.Range(0x20, 0x5F).Select(c => (char)c).ToArray()) + "\n";
            ImgWatermark.Text(f.Photo, Path.Combine(dir, "every.png"), every, 10);
            ImgWatermark.Text(f.Photo, Path.Combine(dir, "lf.png"), "two\nlines", 20);
            ImgWatermark.Text(f.Photo, Path.Combine(dir, "crlf.png"), "two\r\nlines", 20);
            Fixture.AssertSameFile(Path.Combine(dir, "lf.png"), Path.Combine(dir, "crlf.png"));
        }

        [Fact]
        public void The_opt_out_draws_what_the_C_function_draws()
        {
            string dir = f.NewDir("unchecked");
            const string text = "© 2026 José";
            string viaCs = Path.Combine(dir, "cs.png"), viaCli = Path.Combine(dir, "cli.png"),
                   direct = Path.Combine(dir, "c.png");
            ImgWatermark.Text(f.Photo, viaCs, text, Color.White, 30, checkText: false);
            f.RunCli("text", "--in", f.Photo, "--out", viaCli, "--text", text, "--size", "30", "--no-text-check");
            Fixture.AssertSameFile(viaCli, viaCs);
            Assert.Equal(1, ImgWatermark.Native.imgwatermark_text(f.Photo, direct, text, 30, 1, 0, 0, 255, 255, 255));
            Fixture.AssertSameFile(direct, viaCs);
            Assert.Equal(File.ReadAllBytes(viaCs), ImgWatermark.Text(File.ReadAllBytes(f.Photo), text, null, 30,
                format: OutputFormat.Png, checkText: false));
            string input = f.NewDir("unchecked batch in");
            File.Copy(f.Photo, Path.Combine(input, "one.bmp"));
            Assert.Equal(1, ImgWatermark.Batch(input, Path.Combine(dir, "batch"), text, checkText: false));
            Assert.True(ImgWatermark.BatchFiles(input, Path.Combine(dir, "batch files"), text, checkText: false)[0].Succeeded);
            // A NUL would cut the text short: refused even unchecked.
            Assert.StartsWith("text holds a NUL character at 2",
                Assert.Throws<ArgumentException>(() => ImgWatermark.Text(f.Photo, viaCs, "ab\0cd", checkText: false)).Message);
        }

        [Fact]
        public async Task Opacity_that_draws_nothing_and_scale_that_is_no_size_are_refused()
        {
            string output = Path.Combine(f.NewDir("refused values"), "never.png");
            byte[] photo = File.ReadAllBytes(f.Photo);
            var opacityCalls = new List<Func<float, Task>>
            {
                o => Sync(() => ImgWatermark.Text(f.Photo, output, "x", opacity: o))(),
                o => Sync(() => ImgWatermark.Text(photo, "x", opacity: o))(),
                o => Sync(() => ImgWatermark.Image(f.Photo, output, f.Logo, o))(),
                o => Sync(() => ImgWatermark.Image(photo, f.Logo, o))(),
                o => ImgWatermark.ImageAsync(f.Photo, output, f.Logo, o),
                o => Sync(() => ImgWatermark.Batch(f.Work, output, "x", opacity: o))(),
                o => Sync(() => ImgWatermark.BatchFiles(f.Work, output, "x", opacity: o))(),
            };
            foreach (var (opacity, shown) in new[] { (0f, "0"), (-1f, "-1"), (-0.5f, "-0.5"), (float.NaN, "NaN"),
                                                     (float.NegativeInfinity, "-Infinity") })
                foreach (var call in opacityCalls)
                {
                    var e = await Assert.ThrowsAsync<ArgumentException>(() => call(opacity));
                    Assert.Equal("opacity", e.ParamName);
                    Assert.StartsWith("opacity " + shown + " draws nothing: give a value above 0 (at most 1)", e.Message);
                }
            foreach (var (scale, shown) in new[] { (-1f, "-1"), (-0.001f, "-0.001"), (float.NaN, "NaN"),
                                                   (float.PositiveInfinity, "Infinity") })
            {
                var e = Assert.Throws<ArgumentException>(() => ImgWatermark.Image(f.Photo, output, f.Logo, scale: scale));
                Assert.Equal("scale", e.ParamName);
                Assert.StartsWith("scale " + shown + " is not a size factor: give 0 or 1 for the mark's own size, " +
                                  "or a factor above 0", e.Message);
                Assert.Throws<ArgumentException>(() => ImgWatermark.Image(photo, f.Logo, scale: scale));
            }
            Assert.False(File.Exists(output));

            // Still taken: above 1 acts as 1, scale 0 as 1.
            string dir = f.NewDir("taken values");
            ImgWatermark.Text(f.Photo, Path.Combine(dir, "o1.png"), "PROOF", opacity: 1);
            ImgWatermark.Text(f.Photo, Path.Combine(dir, "o7.png"), "PROOF", opacity: 7);
            Fixture.AssertSameFile(Path.Combine(dir, "o1.png"), Path.Combine(dir, "o7.png"));
            ImgWatermark.Image(f.Photo, Path.Combine(dir, "s0.png"), f.Logo, scale: 0);
            ImgWatermark.Image(f.Photo, Path.Combine(dir, "s1.png"), f.Logo, scale: 1);
            Fixture.AssertSameFile(Path.Combine(dir, "s1.png"), Path.Combine(dir, "s0.png"));
        }

        [Fact]
        public async Task Nulls_are_ArgumentNullException_naming_the_parameter()
        {
            string output = Path.Combine(f.Work, "never.png");
            byte[] photo = File.ReadAllBytes(f.Photo);
            var cases = new (string, Func<Task>)[]
            {
                ("inputPath", Sync(() => ImgWatermark.Text(null, output, "x"))),
                ("outputPath", Sync(() => ImgWatermark.Text(f.Photo, null, "x", Color.Red))),
                ("text", Sync(() => ImgWatermark.Text(photo, null))),
                ("input", Sync(() => ImgWatermark.Text((Stream)null, new MemoryStream(), "x"))),
                ("output", Sync(() => ImgWatermark.Image(new MemoryStream(photo), null, f.Logo))),
                ("input", Sync(() => ImgWatermark.Image((byte[])null, f.Logo))),
                ("watermarkPath", Sync(() => ImgWatermark.Image(f.Photo, output, null))),
                ("inputDir", Sync(() => ImgWatermark.Batch(null, output, "x"))),
                ("outputDir", Sync(() => ImgWatermark.BatchFiles(f.Work, null, "x"))),
                ("text", () => ImgWatermark.TextAsync(f.Photo, output, null)),
                ("watermarkPath", () => ImgWatermark.ImageAsync(photo, null)),
                ("inputDir", () => ImgWatermark.BatchFilesAsync(null, output, "x")),
            };
            foreach (var (name, call) in cases)
                Assert.Equal(name, (await Assert.ThrowsAsync<ArgumentNullException>(call)).ParamName);
            Assert.StartsWith("outputPath holds a NUL character at 3",
                Assert.Throws<ArgumentException>(() => ImgWatermark.Text(f.Photo, "out\0.png", "x")).Message);
        }

        [Fact]
        public void A_Color_draws_as_its_red_green_and_blue_and_must_be_opaque()
        {
            string dir = f.NewDir("colour");
            ImgWatermark.Text(f.Photo, Path.Combine(dir, "ints.bmp"), "PROOF", 40, 0.8f, 10, Position.TopRight, 0, 128, 255);
            ImgWatermark.Text(f.Photo, Path.Combine(dir, "color.bmp"), "PROOF", Color.FromArgb(0, 128, 255), 40, 0.8f, 10,
                Position.TopRight);
            Fixture.AssertSameFile(Path.Combine(dir, "ints.bmp"), Path.Combine(dir, "color.bmp"));
            foreach (var color in new[] { Color.Transparent, Color.FromArgb(128, 255, 0, 0), default(Color) })
            {
                var e = Assert.Throws<ArgumentException>(() =>
                    ImgWatermark.Text(f.Photo, Path.Combine(dir, "never.bmp"), "x", color));
                Assert.Equal("color", e.ParamName);
                Assert.StartsWith("color has alpha " + color.A + ": give an opaque colour", e.Message);
            }
            Assert.False(File.Exists(Path.Combine(dir, "never.bmp")));
        }

        // (message, kind): the fixed starts of every message the library has.
        public static IEnumerable<object[]> Messages() => new[]
        {
            new object[] { "invalid arguments (NULL pointer)", ImgWatermarkErrorKind.InvalidArgument },
            new object[] { "empty text string", ImgWatermarkErrorKind.InvalidArgument },
            new object[] { "batch: invalid arguments (NULL pointer)", ImgWatermarkErrorKind.InvalidArgument },
            new object[] { "cannot read file: a.png", ImgWatermarkErrorKind.Read },
            new object[] { "cannot decode image a.png (bad Huffman code)", ImgWatermarkErrorKind.Decode },
            new object[] { "cannot decode image a.png (outofmem)", ImgWatermarkErrorKind.Decode },
            new object[] { "failed to write image to out/a.png", ImgWatermarkErrorKind.Write },
            new object[] { "out of memory", ImgWatermarkErrorKind.OutOfMemory },
            new object[] { "out of memory creating text buffer", ImgWatermarkErrorKind.OutOfMemory },
            new object[] { "failed to rotate watermark text", ImgWatermarkErrorKind.OutOfMemory },
            new object[] { "failed to resize watermark image", ImgWatermarkErrorKind.OutOfMemory },
            new object[] { "invalid embedded font offset", ImgWatermarkErrorKind.Font },
            new object[] { "failed to initialize embedded font", ImgWatermarkErrorKind.Font },
            new object[] { "batch: cannot open input directory: in", ImgWatermarkErrorKind.InputDirectory },
            new object[] { "batch: no supported images found in in", ImgWatermarkErrorKind.NoImages },
            new object[] { "", ImgWatermarkErrorKind.Unknown },
            new object[] { "cannot", ImgWatermarkErrorKind.Unknown },
        };

        [Theory]
        [MemberData(nameof(Messages))]
        public void The_kind_comes_from_the_messages_fixed_start(string message, ImgWatermarkErrorKind kind)
        {
            var e = new ImgWatermarkException(message);
            Assert.Equal(kind, e.Kind);
            Assert.Equal(message, e.Message);
        }

        [Fact]
        public void Failures_carry_their_kind()
        {
            string dir = f.NewDir("kinds"), notImage = Path.Combine(dir, "not an image.png");
            File.WriteAllText(notImage, "hello\n");
            string empty = f.NewDir("kinds empty");
            var cases = new (ImgWatermarkErrorKind, Action)[]
            {
                (ImgWatermarkErrorKind.Read, () => ImgWatermark.Text(Path.Combine(dir, "missing.png"), notImage, "x")),
                (ImgWatermarkErrorKind.Decode, () => ImgWatermark.Image(f.Photo, Path.Combine(dir, "o.png"), notImage)),
                (ImgWatermarkErrorKind.Decode, () => ImgWatermark.Text(File.ReadAllBytes(notImage), "x")),
                (ImgWatermarkErrorKind.Write, () => ImgWatermark.Text(f.Photo, Path.Combine(dir, "no", "o.png"), "x")),
                (ImgWatermarkErrorKind.InvalidArgument, () => ImgWatermark.Text(f.Photo, Path.Combine(dir, "o.png"), "")),
                (ImgWatermarkErrorKind.InputDirectory, () => ImgWatermark.Batch(Path.Combine(dir, "no"), dir, "x")),
                (ImgWatermarkErrorKind.InputDirectory, () => ImgWatermark.BatchFiles(Path.Combine(dir, "no"), dir, "x")),
                (ImgWatermarkErrorKind.NoImages, () => ImgWatermark.Batch(empty, dir, "x")),
            };
            foreach (var (kind, call) in cases)
            {
                var e = Assert.Throws<ImgWatermarkException>(call);
                Assert.Equal(kind, e.Kind);
            }
        }
    }
}
