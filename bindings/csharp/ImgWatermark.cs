// C# layer for velmora-imgwatermark: add this one file to a project (with a
// reference to System.Drawing on .NET Framework and Mono), or take the NuGet
// package Velmora.ImgWatermark, which is this file compiled for
// netstandard2.0 with the native module for win-x64, win-x86, linux-x64 and
// linux-arm64 beside it (see Velmora.ImgWatermark.csproj).
//
// The library name "velmora-imgwatermark" finds velmora-imgwatermark.dll on
// Windows (next to the program or on PATH) and, under Mono or .NET on Linux,
// libvelmora-imgwatermark.so on the loader's search path (LD_LIBRARY_PATH,
// the system library directories). On Windows the DLL must match the
// process: 64-bit or 32-bit; an AnyCPU .NET Framework program may carry both,
// in x64\ and x86\ beside it (see WindowsDll below).
//
// ImgWatermark's methods check their arguments (ArgumentNullException,
// ArgumentException), call the library and throw ImgWatermarkException with
// the library's message and its kind when the call fails. Every string goes
// to the library as UTF-8 on every platform (the library reads UTF-8 paths on
// Windows too, so every file name is reached), and the error text is read
// back as UTF-8. The bytes are marshalled here rather than with LPUTF8Str,
// which .NET Framework 4.6.2's marshaller does not know.
using System;
using System.Collections.Generic;
using System.ComponentModel;
using System.Drawing;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;
using System.Threading.Tasks;

namespace Velmora
{
    /// <summary>Where a watermark goes; the values are the library's position codes.
    /// Anchored marks keep a margin of 20 pixels from the edges (less on pictures under
    /// 100 pixels); a mark wider or taller than the space between two margins is centred
    /// on that side instead.</summary>
    public enum Position
    {
        /// <summary>Centred on the picture.</summary>
        Center = 0,
        /// <summary>In the top-left corner.</summary>
        TopLeft = 1,
        /// <summary>In the top-right corner.</summary>
        TopRight = 2,
        /// <summary>In the bottom-left corner.</summary>
        BottomLeft = 3,
        /// <summary>In the bottom-right corner.</summary>
        BottomRight = 4,
        /// <summary>Repeated over the whole picture.</summary>
        Tile = 5,
    }

    /// <summary>The file format the <see cref="Stream"/> and byte-array overloads write.</summary>
    public enum OutputFormat
    {
        /// <summary>The input's format when its first bytes are a JPEG, PNG or BMP signature;
        /// PNG for any other input (GIF, TGA, PSD...).</summary>
        SameAsInput = 0,
        /// <summary>JPEG at quality 92, without chroma subsampling.</summary>
        Jpeg = 1,
        /// <summary>PNG, 8-bit RGBA.</summary>
        Png = 2,
        /// <summary>BMP, 32-bit.</summary>
        Bmp = 3,
    }

    /// <summary>What kind of failure an <see cref="ImgWatermarkException"/> reports, read
    /// from the fixed start of the library's message.</summary>
    public enum ImgWatermarkErrorKind
    {
        /// <summary>A message this layer does not know (or none: see
        /// <see cref="ImgWatermarkException"/> on threads).</summary>
        Unknown = 0,
        /// <summary>"invalid arguments (NULL pointer)", "empty text string" or
        /// "batch: invalid arguments (NULL pointer)".</summary>
        InvalidArgument,
        /// <summary>"cannot read file: PATH": missing, not a regular file, unreadable, or
        /// 2 GiB or more.</summary>
        Read,
        /// <summary>"cannot decode image PATH (REASON)": not a picture the decoders take,
        /// damaged, or larger than its data could hold.</summary>
        Decode,
        /// <summary>"failed to write image to PATH": the folder is missing or not writable,
        /// the disk is full, or the picture is too large for the format.</summary>
        Write,
        /// <summary>"out of memory", "out of memory creating text buffer", "failed to rotate
        /// watermark text" or "failed to resize watermark image": a size that cannot be
        /// allocated.</summary>
        OutOfMemory,
        /// <summary>"invalid embedded font offset" or "failed to initialize embedded
        /// font".</summary>
        Font,
        /// <summary>"batch: cannot open input directory: PATH".</summary>
        InputDirectory,
        /// <summary>"batch: no supported images found in PATH".</summary>
        NoImages,
    }

    /// <summary>A failed library call: <see cref="Exception.Message"/> is the library's own
    /// text and <see cref="Kind"/> says which kind of failure it is.</summary>
    /// <remarks>The library keeps one error text for the whole process. When calls run on
    /// several threads at once, the message of a failed call may be another call's, or
    /// empty (kind <see cref="ImgWatermarkErrorKind.Unknown"/>); the pictures written are
    /// not affected.</remarks>
    public sealed class ImgWatermarkException : Exception
    {
        // The fixed starts of the library's messages; the first that matches counts.
        static readonly KeyValuePair<string, ImgWatermarkErrorKind>[] Prefixes =
        {
            Prefix("invalid arguments", ImgWatermarkErrorKind.InvalidArgument),
            Prefix("empty text string", ImgWatermarkErrorKind.InvalidArgument),
            Prefix("batch: invalid arguments", ImgWatermarkErrorKind.InvalidArgument),
            Prefix("cannot read file:", ImgWatermarkErrorKind.Read),
            Prefix("cannot decode image", ImgWatermarkErrorKind.Decode),
            Prefix("failed to write image to", ImgWatermarkErrorKind.Write),
            Prefix("out of memory", ImgWatermarkErrorKind.OutOfMemory),
            Prefix("failed to rotate watermark text", ImgWatermarkErrorKind.OutOfMemory),
            Prefix("failed to resize watermark image", ImgWatermarkErrorKind.OutOfMemory),
            Prefix("invalid embedded font offset", ImgWatermarkErrorKind.Font),
            Prefix("failed to initialize embedded font", ImgWatermarkErrorKind.Font),
            Prefix("batch: cannot open input directory:", ImgWatermarkErrorKind.InputDirectory),
            Prefix("batch: no supported images found in", ImgWatermarkErrorKind.NoImages),
        };

        static KeyValuePair<string, ImgWatermarkErrorKind> Prefix(string start, ImgWatermarkErrorKind kind)
        {
            return new KeyValuePair<string, ImgWatermarkErrorKind>(start, kind);
        }

        /// <summary>A failure carrying the library's message; its kind is read from it.</summary>
        /// <param name="message">The text the library gave for the failure.</param>
        public ImgWatermarkException(string message) : base(message)
        {
            Kind = KindOf(message);
        }

        /// <summary>The kind of failure, from the message's fixed start.</summary>
        public ImgWatermarkErrorKind Kind { get; private set; }

        static ImgWatermarkErrorKind KindOf(string message)
        {
            foreach (var p in Prefixes)
                if (message != null && message.StartsWith(p.Key, StringComparison.Ordinal)) return p.Value;
            return ImgWatermarkErrorKind.Unknown;
        }
    }

    /// <summary>The result of one file of <see cref="ImgWatermark.BatchFiles"/>.</summary>
    public sealed class BatchFileResult
    {
        internal BatchFileResult(string inputPath, string outputPath, bool succeeded, string message)
        {
            InputPath = inputPath;
            OutputPath = outputPath;
            Succeeded = succeeded;
            Message = message;
        }

        /// <summary>The picture read: the input folder, the platform's separator and the file's
        /// name, as the library's batch joins them.</summary>
        public string InputPath { get; private set; }

        /// <summary>The file written (or not): the output folder, the separator and the same
        /// name.</summary>
        public string OutputPath { get; private set; }

        /// <summary>True when the marked picture was written.</summary>
        public bool Succeeded { get; private set; }

        /// <summary>The library's message for this file when it failed, such as
        /// "cannot decode image PATH (REASON)"; "" when it was written.</summary>
        public string Message { get; private set; }

        /// <summary>The input path and "written" or the message.</summary>
        /// <returns>"INPUT: written" or "INPUT: MESSAGE".</returns>
        public override string ToString()
        {
            return InputPath + ": " + (Succeeded ? "written" : Message);
        }
    }

    // Passes a string to the library as NUL-terminated UTF-8 (null as a null
    // pointer), in memory freed after the call; the runtime finds it through
    // GetInstance. Strings go in only.
    internal sealed class Utf8Marshaler : ICustomMarshaler
    {
        static readonly Utf8Marshaler Instance = new Utf8Marshaler();

        public static ICustomMarshaler GetInstance(string cookie) { return Instance; }

        public IntPtr MarshalManagedToNative(object managed)
        {
            if (managed == null) return IntPtr.Zero;
            byte[] bytes = Encoding.UTF8.GetBytes((string)managed);
            IntPtr native = Marshal.AllocHGlobal(bytes.Length + 1);
            Marshal.Copy(bytes, 0, native, bytes.Length);
            Marshal.WriteByte(native, bytes.Length, 0);
            return native;
        }

        public void CleanUpNativeData(IntPtr native)
        {
            if (native != IntPtr.Zero) Marshal.FreeHGlobal(native);
        }

        public object MarshalNativeToManaged(IntPtr native) { throw new NotSupportedException(); }

        public void CleanUpManagedData(object managed) { }

        public int GetNativeDataSize() { return -1; }

        // A NUL-terminated UTF-8 string the library owns; "" for a null pointer.
        public static string Read(IntPtr native)
        {
            if (native == IntPtr.Zero) return "";
            int length = 0;
            while (Marshal.ReadByte(native, length) != 0) length++;
            byte[] bytes = new byte[length];
            Marshal.Copy(native, bytes, 0, length);
            return Encoding.UTF8.GetString(bytes);
        }
    }

    // The argument checks every call makes before the library sees anything.
    internal static class Check
    {
        // What to write instead of some characters the font lacks (the Python
        // layer and the command-line host hold the same table).
        static readonly Dictionary<int, string> AsciiFor = new Dictionary<int, string>
        {
            { 0x00A9, "(c)" }, { 0x00AE, "(r)" }, { 0x2122, "(tm)" }, { 0x2018, "'" }, { 0x2019, "'" },
            { 0x201C, "\"" }, { 0x201D, "\"" }, { 0x2013, "-" }, { 0x2014, "--" }, { 0x2026, "..." },
            { 0x00A0, "a plain space" }, { 0x0009, "spaces" }, { 0x000D, "\\n" },
        };

        public static void NotNull(object value, string name)
        {
            if (value == null) throw new ArgumentNullException(name);
        }

        // A path: present and without a NUL, which would cut it short.
        public static string Path(string path, string name)
        {
            NotNull(path, name);
            int nul = path.IndexOf('\0');
            if (nul >= 0) throw new ArgumentException(name + " holds a NUL character at " + nul, name);
            return path;
        }

        // The text as the library gets it. Checked: printable ASCII and '\n'
        // only, each "\r\n" sent as "\n"; else the first other character is
        // named with its position (all before it are ASCII, so the index
        // counts characters). Unchecked: unchanged, but for a NUL.
        public static string Text(string text, bool check)
        {
            if (!check) return Path(text, "text");
            NotNull(text, "text");
            for (int i = 0; i < text.Length; i++)
            {
                char c = text[i];
                if ((c >= ' ' && c <= '~') || c == '\n' || (c == '\r' && i + 1 < text.Length && text[i + 1] == '\n'))
                    continue;
                bool pair = char.IsHighSurrogate(c) && i + 1 < text.Length && char.IsLowSurrogate(text[i + 1]);
                int code = pair ? char.ConvertToUtf32(c, text[i + 1]) : c;
                string shown = code < 0xA0 || (char.IsSurrogate(c) && !pair)
                    ? "U+" + code.ToString("X4")
                    : "'" + text.Substring(i, pair ? 2 : 1) + "'";
                string instead;
                throw new ArgumentException(shown + " at " + i + " cannot be drawn: the embedded font draws ASCII only" +
                    (AsciiFor.TryGetValue(code, out instead) ? "; write " + instead : ""), "text");
            }
            return text.Replace("\r\n", "\n");
        }

        public static void Opacity(float opacity)
        {
            if (!(opacity > 0))
                throw new ArgumentException("opacity " + Show(opacity) + " draws nothing: give a value above 0 (at most 1)",
                    "opacity");
        }

        public static void Scale(float scale)
        {
            if (!(scale >= 0) || float.IsInfinity(scale))
                throw new ArgumentException("scale " + Show(scale) +
                    " is not a size factor: give 0 or 1 for the mark's own size, or a factor above 0", "scale");
        }

        public static void Opaque(Color color)
        {
            if (color.A != 255)
                throw new ArgumentException("color has alpha " + color.A +
                    ": give an opaque colour, and the mark's strength as opacity", "color");
        }

        public static void Streams(Stream input, Stream output)
        {
            NotNull(input, "input");
            NotNull(output, "output");
            if (!input.CanRead) throw new ArgumentException("input cannot be read", "input");
            if (!output.CanWrite) throw new ArgumentException("output cannot be written", "output");
        }

        static string Show(float value)
        {
            return value.ToString("R", System.Globalization.CultureInfo.InvariantCulture);
        }
    }

    // A .NET Framework AnyCPU program carries both Windows DLLs, in x86\ and
    // x64\ beside it (the package's .targets file puts them there), since
    // only at run time is its process 32-bit or 64-bit. The one this process
    // can load is loaded by its full path before the first call; Windows then
    // binds the DllImports, which name the module, to it. (System.Data.SQLite
    // loads its interop DLL the same way.) Elsewhere, and where a DLL lies
    // beside the program, this does nothing.
    internal static class WindowsDll
    {
        [DllImport("kernel32", CharSet = CharSet.Unicode, SetLastError = true)]
        static extern IntPtr LoadLibraryW(string path);

        internal static void LoadForThisProcess()
        {
            if (Environment.OSVersion.Platform != PlatformID.Win32NT) return;
            string dir = AppDomain.CurrentDomain.BaseDirectory;
            if (string.IsNullOrEmpty(dir) || File.Exists(Path.Combine(dir, ImgWatermark.Native.Library + ".dll"))) return;
            string path = Path.Combine(dir, Environment.Is64BitProcess ? "x64" : "x86", ImgWatermark.Native.Library + ".dll");
            // A failure here shows as the usual DllNotFoundException at the first call.
            if (File.Exists(path)) LoadLibraryW(path);
        }
    }

    // A private folder in the system's temp folder for the Stream and byte[]
    // overloads: the input is written to a file there and the library writes
    // its output beside it. Disposing removes the folder and all in it.
    internal sealed class Scratch : IDisposable
    {
        const int BufferSize = 81920;
        readonly string folder;

        public Scratch(OutputFormat format)
        {
            folder = System.IO.Path.Combine(System.IO.Path.GetTempPath(), "velmora-imgwatermark-" + Guid.NewGuid().ToString("N"));
            Directory.CreateDirectory(folder);
            // No extension: the library reads the format from the bytes.
            Input = System.IO.Path.Combine(folder, "input");
            string[] extensions = { "", ".jpg", ".png", ".bmp" };
            Output = System.IO.Path.Combine(folder, "output" + extensions[(int)format]);
        }

        public string Input { get; private set; }
        public string Output { get; private set; }

        public FileStream CreateInput()
        {
            return new FileStream(Input, FileMode.CreateNew, FileAccess.Write, FileShare.None, BufferSize, true);
        }

        public FileStream OpenOutput()
        {
            return new FileStream(Output, FileMode.Open, FileAccess.Read, FileShare.Read, BufferSize, true);
        }

        public void Dispose()
        {
            Directory.Delete(folder, true);
        }

        public static void Run(Stream input, Stream output, OutputFormat format, Action<string, string> call)
        {
            using (var scratch = new Scratch(format))
            {
                using (var file = scratch.CreateInput()) input.CopyTo(file, BufferSize);
                call(scratch.Input, scratch.Output);
                using (var file = scratch.OpenOutput()) file.CopyTo(output, BufferSize);
            }
        }

        public static async Task RunAsync(Stream input, Stream output, OutputFormat format, Action<string, string> call,
            CancellationToken cancellationToken)
        {
            using (var scratch = new Scratch(format))
            {
                using (var file = scratch.CreateInput())
                    await input.CopyToAsync(file, BufferSize, cancellationToken).ConfigureAwait(false);
                await Task.Run(() => call(scratch.Input, scratch.Output), cancellationToken).ConfigureAwait(false);
                using (var file = scratch.OpenOutput())
                    await file.CopyToAsync(output, BufferSize, cancellationToken).ConfigureAwait(false);
            }
        }
    }

    /// <summary>Visible text and picture watermarks on image files (JPEG, PNG, BMP and
    /// whatever else stb_image decodes; JPEG, PNG or BMP written).</summary>
    /// <remarks>
    /// <para>Every method checks its arguments first: a null throws
    /// <see cref="ArgumentNullException"/>; text the embedded font cannot draw, an opacity
    /// that draws nothing or a scale that is no size throws <see cref="ArgumentException"/>.
    /// A failure of the library throws <see cref="ImgWatermarkException"/> with its message
    /// and kind.</para>
    /// <para>Text: the embedded font (Caladea) draws printable ASCII, one byte a character,
    /// and '\n' starts a line ("\r\n" counts as '\n'). Any other character is refused, named
    /// with its position and the rule, for example "'©' at 0 cannot be drawn: the embedded
    /// font draws ASCII only; write (c)". <c>checkText: false</c> sends the text unchanged as
    /// UTF-8, and the library draws each byte outside ASCII as a blank as wide as a
    /// space.</para>
    /// <para>The output format follows the output file's extension (.jpg, .jpeg, .png, .bmp,
    /// any letter case), else the input's. An existing output is replaced only by a complete
    /// new file. Calls may run on several threads at once; see
    /// <see cref="ImgWatermarkException"/> for what that means for messages.</para>
    /// </remarks>
    public static class ImgWatermark
    {
        /// <summary>Advanced: the six exports, one to one, as the C header declares them.
        /// Strings go out as UTF-8 on every platform.</summary>
        /// <remarks>These check nothing: they take any text, opacity and scale (the C
        /// functions' own rules then apply) and report a failure only through their result and
        /// <see cref="LastError"/>. That text is one buffer for the whole process: when calls
        /// run on several threads at once, it may hold another call's message, or none.
        /// Prefer the checked methods of <see cref="ImgWatermark"/>.</remarks>
        [EditorBrowsable(EditorBrowsableState.Never)]
        public static class Native
        {
            /// <summary>The module's name: velmora-imgwatermark.dll on Windows,
            /// libvelmora-imgwatermark.so on Linux.</summary>
            public const string Library = "velmora-imgwatermark";

            // Runs before the first call of any export below.
            static Native() { WindowsDll.LoadForThisProcess(); }

            // Returns a pointer into the library's own buffer: read it as UTF-8
            // and never free it (hence IntPtr, not string).
            /// <summary>The message of the last failure, "" when none is recorded; the library's
            /// own buffer, never freed.</summary>
            /// <returns>A pointer to NUL-terminated UTF-8 text.</returns>
            [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
            public static extern IntPtr imgwatermark_last_error();

            /// <summary>Empties the error text and prepares the embedded font.</summary>
            /// <returns>1 on success, 0 on failure.</returns>
            [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
            public static extern int imgwatermark_init();

            /// <summary>Empties the error text.</summary>
            [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
            public static extern void imgwatermark_cleanup();

            /// <summary>Draws text over inputPath and writes outputPath.</summary>
            /// <param name="inputPath">The picture to mark.</param>
            /// <param name="outputPath">The file to write.</param>
            /// <param name="text">The text, one byte a character.</param>
            /// <param name="fontSize">Pixels; 0 or less means 32.</param>
            /// <param name="opacity">Above 1 acts as 1; 0 or less, or NaN, draws nothing.</param>
            /// <param name="angle">Degrees, counter-clockwise.</param>
            /// <param name="position">A position code 0 to 5; any other centres.</param>
            /// <param name="red">0 to 255 (clamped).</param>
            /// <param name="green">0 to 255 (clamped).</param>
            /// <param name="blue">0 to 255 (clamped).</param>
            /// <returns>1 on success, 0 on failure (the message in imgwatermark_last_error).</returns>
            [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
            public static extern int imgwatermark_text(
                [MarshalAs(UnmanagedType.CustomMarshaler, MarshalTypeRef = typeof(Utf8Marshaler))] string inputPath,
                [MarshalAs(UnmanagedType.CustomMarshaler, MarshalTypeRef = typeof(Utf8Marshaler))] string outputPath,
                [MarshalAs(UnmanagedType.CustomMarshaler, MarshalTypeRef = typeof(Utf8Marshaler))] string text,
                int fontSize, float opacity, float angle, int position, int red, int green, int blue);

            /// <summary>Lays the picture at watermarkPath over inputPath and writes outputPath.</summary>
            /// <param name="inputPath">The picture to mark.</param>
            /// <param name="outputPath">The file to write.</param>
            /// <param name="watermarkPath">The picture laid over it.</param>
            /// <param name="opacity">Above 1 acts as 1; 0 or less, or NaN, draws nothing.</param>
            /// <param name="position">A position code 0 to 5; any other centres.</param>
            /// <param name="scale">Applied when above 0 and not 1.</param>
            /// <returns>1 on success, 0 on failure.</returns>
            [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
            public static extern int imgwatermark_image(
                [MarshalAs(UnmanagedType.CustomMarshaler, MarshalTypeRef = typeof(Utf8Marshaler))] string inputPath,
                [MarshalAs(UnmanagedType.CustomMarshaler, MarshalTypeRef = typeof(Utf8Marshaler))] string outputPath,
                [MarshalAs(UnmanagedType.CustomMarshaler, MarshalTypeRef = typeof(Utf8Marshaler))] string watermarkPath,
                float opacity, int position, float scale);

            /// <summary>Marks every picture directly inside inputDir into outputDir.</summary>
            /// <param name="inputDir">The folder read.</param>
            /// <param name="outputDir">The folder written; created if missing (one level).</param>
            /// <param name="text">The text, one byte a character.</param>
            /// <param name="fontSize">Pixels; 0 or less means 32.</param>
            /// <param name="opacity">Above 1 acts as 1; 0 or less, or NaN, draws nothing.</param>
            /// <param name="position">A position code 0 to 5; any other centres.</param>
            /// <returns>The number of pictures written; 0 when none was.</returns>
            [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
            public static extern int imgwatermark_batch(
                [MarshalAs(UnmanagedType.CustomMarshaler, MarshalTypeRef = typeof(Utf8Marshaler))] string inputDir,
                [MarshalAs(UnmanagedType.CustomMarshaler, MarshalTypeRef = typeof(Utf8Marshaler))] string outputDir,
                [MarshalAs(UnmanagedType.CustomMarshaler, MarshalTypeRef = typeof(Utf8Marshaler))] string text,
                int fontSize, float opacity, int position);
        }

        /// <summary>Advanced: the message of the last failure in this process, "" when none is
        /// recorded.</summary>
        /// <remarks>One text for the whole process: when calls run on several threads at once it
        /// may be another call's. The checked methods put their own failure's message into the
        /// exception they throw.</remarks>
        /// <returns>The library's message.</returns>
        [EditorBrowsable(EditorBrowsableState.Never)]
        public static string LastError()
        {
            return Utf8Marshaler.Read(Native.imgwatermark_last_error());
        }

        /// <summary>Prepares the embedded font (optional: the text calls do it on first
        /// use).</summary>
        /// <exception cref="ImgWatermarkException">The font could not be prepared
        /// (<see cref="ImgWatermarkErrorKind.Font"/>).</exception>
        public static void Init()
        {
            Succeed(Native.imgwatermark_init());
        }

        /// <summary>Empties the library's error text.</summary>
        public static void Cleanup()
        {
            Native.imgwatermark_cleanup();
        }

        static void Succeed(int result)
        {
            if (result != 1) throw new ImgWatermarkException(LastError());
        }

        // ---------------------------------------------------------------
        // Text

        /// <summary>Draws text over the picture at <paramref name="inputPath"/> and writes
        /// <paramref name="outputPath"/>.</summary>
        /// <param name="inputPath">The picture to mark.</param>
        /// <param name="outputPath">The file to write, which may be the input; its extension
        /// (.jpg, .jpeg, .png, .bmp) gives the format, else the input's.</param>
        /// <param name="text">Printable ASCII; '\n' starts a line.</param>
        /// <param name="fontSize">Line height in pixels; 0 or less means 32. Default 32.</param>
        /// <param name="opacity">The mark's strength, above 0 up to 1 (above 1 acts as 1).
        /// Default 1.</param>
        /// <param name="angle">Degrees, counter-clockwise. Default 0.</param>
        /// <param name="position">Where the mark goes. Default centred.</param>
        /// <param name="red">0 to 255 (others are clamped). Default 255.</param>
        /// <param name="green">0 to 255 (others are clamped). Default 255.</param>
        /// <param name="blue">0 to 255 (others are clamped). Default 255.</param>
        /// <param name="checkText">True (the default) refuses text the font cannot draw; false
        /// sends it unchanged as UTF-8.</param>
        /// <exception cref="ArgumentNullException">A path or the text is null.</exception>
        /// <exception cref="ArgumentException">The text holds a character the font cannot draw
        /// (or a NUL), the opacity is 0 or less or NaN, or a path holds a NUL.</exception>
        /// <exception cref="ImgWatermarkException">The library failed: the input cannot be read
        /// or decoded, the output cannot be written, the text is empty.</exception>
        public static void Text(string inputPath, string outputPath, string text, int fontSize = 32,
            float opacity = 1.0f, float angle = 0.0f, Position position = Position.Center,
            int red = 255, int green = 255, int blue = 255, bool checkText = true)
        {
            Check.Path(inputPath, "inputPath");
            Check.Path(outputPath, "outputPath");
            string sent = Check.Text(text, checkText);
            Check.Opacity(opacity);
            Succeed(Native.imgwatermark_text(inputPath, outputPath, sent, fontSize, opacity, angle, (int)position,
                red, green, blue));
        }

        /// <summary>Draws text over the picture at <paramref name="inputPath"/> and writes
        /// <paramref name="outputPath"/>; the text is checked.</summary>
        /// <remarks>The signature of the first release, kept for programs built against it.</remarks>
        /// <param name="inputPath">The picture to mark.</param>
        /// <param name="outputPath">The file to write.</param>
        /// <param name="text">Printable ASCII; '\n' starts a line.</param>
        /// <param name="fontSize">Line height in pixels; 0 or less means 32.</param>
        /// <param name="opacity">Above 0 up to 1.</param>
        /// <param name="angle">Degrees, counter-clockwise.</param>
        /// <param name="position">Where the mark goes.</param>
        /// <param name="red">0 to 255.</param>
        /// <param name="green">0 to 255.</param>
        /// <param name="blue">0 to 255.</param>
        /// <exception cref="ArgumentNullException">A path or the text is null.</exception>
        /// <exception cref="ArgumentException">The text, the opacity or a path is refused.</exception>
        /// <exception cref="ImgWatermarkException">The library failed.</exception>
        [EditorBrowsable(EditorBrowsableState.Never)]
        public static void Text(string inputPath, string outputPath, string text, int fontSize, float opacity,
            float angle, Position position, int red, int green, int blue)
        {
            Text(inputPath, outputPath, text, fontSize, opacity, angle, position, red, green, blue, true);
        }

        /// <summary>Draws text in <paramref name="color"/> over the picture at
        /// <paramref name="inputPath"/> and writes <paramref name="outputPath"/>.</summary>
        /// <param name="inputPath">The picture to mark.</param>
        /// <param name="outputPath">The file to write, which may be the input; its extension
        /// (.jpg, .jpeg, .png, .bmp) gives the format, else the input's.</param>
        /// <param name="text">Printable ASCII; '\n' starts a line.</param>
        /// <param name="color">The text's colour; it must be opaque (alpha 255): the mark's
        /// strength is <paramref name="opacity"/>.</param>
        /// <param name="fontSize">Line height in pixels; 0 or less means 32. Default 32.</param>
        /// <param name="opacity">Above 0 up to 1 (above 1 acts as 1). Default 1.</param>
        /// <param name="angle">Degrees, counter-clockwise. Default 0.</param>
        /// <param name="position">Where the mark goes. Default centred.</param>
        /// <param name="checkText">True (the default) refuses text the font cannot draw; false
        /// sends it unchanged as UTF-8.</param>
        /// <exception cref="ArgumentNullException">A path or the text is null.</exception>
        /// <exception cref="ArgumentException">The text holds a character the font cannot draw,
        /// the opacity is 0 or less or NaN, the colour is not opaque, or a path holds a
        /// NUL.</exception>
        /// <exception cref="ImgWatermarkException">The library failed.</exception>
        public static void Text(string inputPath, string outputPath, string text, Color color, int fontSize = 32,
            float opacity = 1.0f, float angle = 0.0f, Position position = Position.Center, bool checkText = true)
        {
            Check.Opaque(color);
            Text(inputPath, outputPath, text, fontSize, opacity, angle, position, color.R, color.G, color.B, checkText);
        }

        /// <summary>Reads a picture from <paramref name="input"/>, draws text over it and writes
        /// the result to <paramref name="output"/>.</summary>
        /// <remarks>The picture goes through a private folder in the system's temp folder
        /// (<see cref="Path.GetTempPath"/>): the input is copied into a file there and the
        /// library writes its output beside it. The folder is removed before the call returns,
        /// whether it succeeded or not. The streams are read from and written at their current
        /// positions and left open.</remarks>
        /// <param name="input">The picture, read to its end.</param>
        /// <param name="output">Receives the marked picture.</param>
        /// <param name="text">Printable ASCII; '\n' starts a line.</param>
        /// <param name="color">The text's colour, opaque; null (the default) is white.</param>
        /// <param name="fontSize">Line height in pixels; 0 or less means 32. Default 32.</param>
        /// <param name="opacity">Above 0 up to 1 (above 1 acts as 1). Default 1.</param>
        /// <param name="angle">Degrees, counter-clockwise. Default 0.</param>
        /// <param name="position">Where the mark goes. Default centred.</param>
        /// <param name="format">The format written. Default: the input's.</param>
        /// <param name="checkText">True (the default) refuses text the font cannot draw; false
        /// sends it unchanged as UTF-8.</param>
        /// <exception cref="ArgumentNullException">A stream or the text is null.</exception>
        /// <exception cref="ArgumentException">The text, the opacity or the colour is refused, or
        /// a stream cannot be read or written.</exception>
        /// <exception cref="ImgWatermarkException">The library failed, e.g. the input is no
        /// picture (<see cref="ImgWatermarkErrorKind.Decode"/>).</exception>
        /// <exception cref="IOException">The temporary files could not be written or
        /// read.</exception>
        public static void Text(Stream input, Stream output, string text, Color? color = null, int fontSize = 32,
            float opacity = 1.0f, float angle = 0.0f, Position position = Position.Center,
            OutputFormat format = OutputFormat.SameAsInput, bool checkText = true)
        {
            Check.Streams(input, output);
            Action<string, string> call = TextCall(text, color, fontSize, opacity, angle, position, checkText);
            Scratch.Run(input, output, format, call);
        }

        /// <summary>Draws text over the picture in <paramref name="input"/> and returns the marked
        /// picture's bytes.</summary>
        /// <remarks>Through a private temporary folder, removed before the call returns (see the
        /// <see cref="Stream"/> overload).</remarks>
        /// <param name="input">The picture's bytes.</param>
        /// <param name="text">Printable ASCII; '\n' starts a line.</param>
        /// <param name="color">The text's colour, opaque; null (the default) is white.</param>
        /// <param name="fontSize">Line height in pixels; 0 or less means 32. Default 32.</param>
        /// <param name="opacity">Above 0 up to 1 (above 1 acts as 1). Default 1.</param>
        /// <param name="angle">Degrees, counter-clockwise. Default 0.</param>
        /// <param name="position">Where the mark goes. Default centred.</param>
        /// <param name="format">The format written. Default: the input's.</param>
        /// <param name="checkText">True (the default) refuses text the font cannot draw; false
        /// sends it unchanged as UTF-8.</param>
        /// <returns>The marked picture, a complete file in <paramref name="format"/>.</returns>
        /// <exception cref="ArgumentNullException">The input or the text is null.</exception>
        /// <exception cref="ArgumentException">The text, the opacity or the colour is
        /// refused.</exception>
        /// <exception cref="ImgWatermarkException">The library failed.</exception>
        /// <exception cref="IOException">The temporary files could not be written or
        /// read.</exception>
        public static byte[] Text(byte[] input, string text, Color? color = null, int fontSize = 32,
            float opacity = 1.0f, float angle = 0.0f, Position position = Position.Center,
            OutputFormat format = OutputFormat.SameAsInput, bool checkText = true)
        {
            Check.NotNull(input, "input");
            using (var output = new MemoryStream())
            {
                Text(new MemoryStream(input, false), output, text, color, fontSize, opacity, angle, position, format,
                    checkText);
                return output.ToArray();
            }
        }

        /// <summary><see cref="Text(string, string, string, Color, int, float, float, Position, bool)"/>
        /// on a thread-pool thread.</summary>
        /// <param name="inputPath">The picture to mark.</param>
        /// <param name="outputPath">The file to write, which may be the input.</param>
        /// <param name="text">Printable ASCII; '\n' starts a line.</param>
        /// <param name="color">The text's colour, opaque; null (the default) is white.</param>
        /// <param name="fontSize">Line height in pixels; 0 or less means 32. Default 32.</param>
        /// <param name="opacity">Above 0 up to 1 (above 1 acts as 1). Default 1.</param>
        /// <param name="angle">Degrees, counter-clockwise. Default 0.</param>
        /// <param name="position">Where the mark goes. Default centred.</param>
        /// <param name="checkText">True (the default) refuses text the font cannot draw.</param>
        /// <param name="cancellationToken">Cancels the call if it has not started yet; a started
        /// call runs to its end.</param>
        /// <returns>A task that completes when the file is written.</returns>
        /// <exception cref="ArgumentNullException">A path or the text is null.</exception>
        /// <exception cref="ArgumentException">The text, the opacity or the colour is
        /// refused.</exception>
        /// <exception cref="ImgWatermarkException">The library failed.</exception>
        /// <exception cref="OperationCanceledException">Cancelled before the call
        /// started.</exception>
        public static Task TextAsync(string inputPath, string outputPath, string text, Color? color = null,
            int fontSize = 32, float opacity = 1.0f, float angle = 0.0f, Position position = Position.Center,
            bool checkText = true, CancellationToken cancellationToken = default(CancellationToken))
        {
            return Task.Run(() => TextCall(text, color, fontSize, opacity, angle, position, checkText)(
                inputPath, outputPath), cancellationToken);
        }

        /// <summary>The <see cref="Stream"/> overload of <see cref="Text(Stream, Stream, string,
        /// Color?, int, float, float, Position, OutputFormat, bool)"/>, asynchronously: the
        /// streams are copied with their asynchronous methods and the library call runs on a
        /// thread-pool thread.</summary>
        /// <remarks>Through a private temporary folder, removed before the task completes.</remarks>
        /// <param name="input">The picture, read to its end.</param>
        /// <param name="output">Receives the marked picture.</param>
        /// <param name="text">Printable ASCII; '\n' starts a line.</param>
        /// <param name="color">The text's colour, opaque; null (the default) is white.</param>
        /// <param name="fontSize">Line height in pixels; 0 or less means 32. Default 32.</param>
        /// <param name="opacity">Above 0 up to 1 (above 1 acts as 1). Default 1.</param>
        /// <param name="angle">Degrees, counter-clockwise. Default 0.</param>
        /// <param name="position">Where the mark goes. Default centred.</param>
        /// <param name="format">The format written. Default: the input's.</param>
        /// <param name="checkText">True (the default) refuses text the font cannot draw.</param>
        /// <param name="cancellationToken">Cancels the copies and a call not yet started.</param>
        /// <returns>A task that completes when the output is written.</returns>
        /// <exception cref="ArgumentNullException">A stream or the text is null.</exception>
        /// <exception cref="ArgumentException">An argument is refused.</exception>
        /// <exception cref="ImgWatermarkException">The library failed.</exception>
        /// <exception cref="IOException">The temporary files could not be written or
        /// read.</exception>
        /// <exception cref="OperationCanceledException">Cancelled.</exception>
        public static Task TextAsync(Stream input, Stream output, string text, Color? color = null, int fontSize = 32,
            float opacity = 1.0f, float angle = 0.0f, Position position = Position.Center,
            OutputFormat format = OutputFormat.SameAsInput, bool checkText = true,
            CancellationToken cancellationToken = default(CancellationToken))
        {
            Check.Streams(input, output);
            Action<string, string> call = TextCall(text, color, fontSize, opacity, angle, position, checkText);
            return Scratch.RunAsync(input, output, format, call, cancellationToken);
        }

        /// <summary>The byte-array overload of <see cref="Text(byte[], string, Color?, int, float,
        /// float, Position, OutputFormat, bool)"/>, asynchronously.</summary>
        /// <param name="input">The picture's bytes.</param>
        /// <param name="text">Printable ASCII; '\n' starts a line.</param>
        /// <param name="color">The text's colour, opaque; null (the default) is white.</param>
        /// <param name="fontSize">Line height in pixels; 0 or less means 32. Default 32.</param>
        /// <param name="opacity">Above 0 up to 1 (above 1 acts as 1). Default 1.</param>
        /// <param name="angle">Degrees, counter-clockwise. Default 0.</param>
        /// <param name="position">Where the mark goes. Default centred.</param>
        /// <param name="format">The format written. Default: the input's.</param>
        /// <param name="checkText">True (the default) refuses text the font cannot draw.</param>
        /// <param name="cancellationToken">Cancels the copies and a call not yet started.</param>
        /// <returns>The marked picture's bytes.</returns>
        /// <exception cref="ArgumentNullException">The input or the text is null.</exception>
        /// <exception cref="ArgumentException">An argument is refused.</exception>
        /// <exception cref="ImgWatermarkException">The library failed.</exception>
        /// <exception cref="IOException">The temporary files could not be written or
        /// read.</exception>
        /// <exception cref="OperationCanceledException">Cancelled.</exception>
        public static async Task<byte[]> TextAsync(byte[] input, string text, Color? color = null, int fontSize = 32,
            float opacity = 1.0f, float angle = 0.0f, Position position = Position.Center,
            OutputFormat format = OutputFormat.SameAsInput, bool checkText = true,
            CancellationToken cancellationToken = default(CancellationToken))
        {
            Check.NotNull(input, "input");
            using (var output = new MemoryStream())
            {
                await TextAsync(new MemoryStream(input, false), output, text, color, fontSize, opacity, angle, position,
                    format, checkText, cancellationToken).ConfigureAwait(false);
                return output.ToArray();
            }
        }

        // Checks the text call's arguments now and returns the call on a pair
        // of paths.
        static Action<string, string> TextCall(string text, Color? color, int fontSize, float opacity, float angle,
            Position position, bool checkText)
        {
            Color c = color ?? System.Drawing.Color.White;
            Check.Opaque(c);
            string sent = Check.Text(text, checkText);
            Check.Opacity(opacity);
            return (inputPath, outputPath) =>
                Text(inputPath, outputPath, sent, fontSize, opacity, angle, position, c.R, c.G, c.B, false);
        }

        // ---------------------------------------------------------------
        // Image

        /// <summary>Lays the picture at <paramref name="watermarkPath"/> (its transparency kept)
        /// over the picture at <paramref name="inputPath"/> and writes
        /// <paramref name="outputPath"/>.</summary>
        /// <param name="inputPath">The picture to mark.</param>
        /// <param name="outputPath">The file to write, which may be the input; its extension
        /// (.jpg, .jpeg, .png, .bmp) gives the format, else the input's.</param>
        /// <param name="watermarkPath">The picture laid over it, typically a logo with
        /// transparency, in any format the library reads.</param>
        /// <param name="opacity">The mark's strength, above 0 up to 1 (above 1 acts as 1).
        /// Default 1.</param>
        /// <param name="position">Where the mark goes. Default centred.</param>
        /// <param name="scale">The watermark's size factor; 0 or 1 keep its own size. A factor
        /// so large that a side leaves the int range gives a 1-pixel mark. Default 1.</param>
        /// <exception cref="ArgumentNullException">A path is null.</exception>
        /// <exception cref="ArgumentException">The opacity is 0 or less or NaN, the scale is
        /// negative, NaN or infinite, or a path holds a NUL.</exception>
        /// <exception cref="ImgWatermarkException">The library failed: a picture cannot be read
        /// or decoded, the output cannot be written, the scaled watermark cannot be
        /// allocated.</exception>
        public static void Image(string inputPath, string outputPath, string watermarkPath,
            float opacity = 1.0f, Position position = Position.Center, float scale = 1.0f)
        {
            Check.Path(inputPath, "inputPath");
            Check.Path(outputPath, "outputPath");
            Check.Path(watermarkPath, "watermarkPath");
            Check.Opacity(opacity);
            Check.Scale(scale);
            Succeed(Native.imgwatermark_image(inputPath, outputPath, watermarkPath, opacity, (int)position, scale));
        }

        /// <summary>Reads a picture from <paramref name="input"/>, lays the picture at
        /// <paramref name="watermarkPath"/> over it and writes the result to
        /// <paramref name="output"/>.</summary>
        /// <remarks>Through a private folder in the system's temp folder, removed before the call
        /// returns (see <see cref="Text(Stream, Stream, string, Color?, int, float, float,
        /// Position, OutputFormat, bool)"/>).</remarks>
        /// <param name="input">The picture, read to its end.</param>
        /// <param name="output">Receives the marked picture.</param>
        /// <param name="watermarkPath">The picture laid over it.</param>
        /// <param name="opacity">Above 0 up to 1 (above 1 acts as 1). Default 1.</param>
        /// <param name="position">Where the mark goes. Default centred.</param>
        /// <param name="scale">The watermark's size factor; 0 or 1 keep its own size. Default
        /// 1.</param>
        /// <param name="format">The format written. Default: the input's.</param>
        /// <exception cref="ArgumentNullException">A stream or the path is null.</exception>
        /// <exception cref="ArgumentException">The opacity or the scale is refused, or a stream
        /// cannot be read or written.</exception>
        /// <exception cref="ImgWatermarkException">The library failed.</exception>
        /// <exception cref="IOException">The temporary files could not be written or
        /// read.</exception>
        public static void Image(Stream input, Stream output, string watermarkPath, float opacity = 1.0f,
            Position position = Position.Center, float scale = 1.0f, OutputFormat format = OutputFormat.SameAsInput)
        {
            Check.Streams(input, output);
            Scratch.Run(input, output, format, ImageCall(watermarkPath, opacity, position, scale));
        }

        /// <summary>Lays the picture at <paramref name="watermarkPath"/> over the picture in
        /// <paramref name="input"/> and returns the marked picture's bytes.</summary>
        /// <remarks>Through a private temporary folder, removed before the call returns.</remarks>
        /// <param name="input">The picture's bytes.</param>
        /// <param name="watermarkPath">The picture laid over it.</param>
        /// <param name="opacity">Above 0 up to 1 (above 1 acts as 1). Default 1.</param>
        /// <param name="position">Where the mark goes. Default centred.</param>
        /// <param name="scale">The watermark's size factor; 0 or 1 keep its own size. Default
        /// 1.</param>
        /// <param name="format">The format written. Default: the input's.</param>
        /// <returns>The marked picture, a complete file in <paramref name="format"/>.</returns>
        /// <exception cref="ArgumentNullException">The input or the path is null.</exception>
        /// <exception cref="ArgumentException">The opacity or the scale is refused.</exception>
        /// <exception cref="ImgWatermarkException">The library failed.</exception>
        /// <exception cref="IOException">The temporary files could not be written or
        /// read.</exception>
        public static byte[] Image(byte[] input, string watermarkPath, float opacity = 1.0f,
            Position position = Position.Center, float scale = 1.0f, OutputFormat format = OutputFormat.SameAsInput)
        {
            Check.NotNull(input, "input");
            using (var output = new MemoryStream())
            {
                Image(new MemoryStream(input, false), output, watermarkPath, opacity, position, scale, format);
                return output.ToArray();
            }
        }

        /// <summary><see cref="Image(string, string, string, float, Position, float)"/> on a
        /// thread-pool thread.</summary>
        /// <param name="inputPath">The picture to mark.</param>
        /// <param name="outputPath">The file to write, which may be the input.</param>
        /// <param name="watermarkPath">The picture laid over it.</param>
        /// <param name="opacity">Above 0 up to 1 (above 1 acts as 1). Default 1.</param>
        /// <param name="position">Where the mark goes. Default centred.</param>
        /// <param name="scale">The watermark's size factor; 0 or 1 keep its own size. Default
        /// 1.</param>
        /// <param name="cancellationToken">Cancels the call if it has not started yet.</param>
        /// <returns>A task that completes when the file is written.</returns>
        /// <exception cref="ArgumentNullException">A path is null.</exception>
        /// <exception cref="ArgumentException">The opacity or the scale is refused.</exception>
        /// <exception cref="ImgWatermarkException">The library failed.</exception>
        /// <exception cref="OperationCanceledException">Cancelled before the call
        /// started.</exception>
        public static Task ImageAsync(string inputPath, string outputPath, string watermarkPath, float opacity = 1.0f,
            Position position = Position.Center, float scale = 1.0f,
            CancellationToken cancellationToken = default(CancellationToken))
        {
            return Task.Run(() => Image(inputPath, outputPath, watermarkPath, opacity, position, scale),
                cancellationToken);
        }

        /// <summary>The <see cref="Stream"/> overload of <see cref="Image(Stream, Stream, string,
        /// float, Position, float, OutputFormat)"/>, asynchronously.</summary>
        /// <remarks>Through a private temporary folder, removed before the task completes.</remarks>
        /// <param name="input">The picture, read to its end.</param>
        /// <param name="output">Receives the marked picture.</param>
        /// <param name="watermarkPath">The picture laid over it.</param>
        /// <param name="opacity">Above 0 up to 1 (above 1 acts as 1). Default 1.</param>
        /// <param name="position">Where the mark goes. Default centred.</param>
        /// <param name="scale">The watermark's size factor; 0 or 1 keep its own size. Default
        /// 1.</param>
        /// <param name="format">The format written. Default: the input's.</param>
        /// <param name="cancellationToken">Cancels the copies and a call not yet started.</param>
        /// <returns>A task that completes when the output is written.</returns>
        /// <exception cref="ArgumentNullException">A stream or the path is null.</exception>
        /// <exception cref="ArgumentException">An argument is refused.</exception>
        /// <exception cref="ImgWatermarkException">The library failed.</exception>
        /// <exception cref="IOException">The temporary files could not be written or
        /// read.</exception>
        /// <exception cref="OperationCanceledException">Cancelled.</exception>
        public static Task ImageAsync(Stream input, Stream output, string watermarkPath, float opacity = 1.0f,
            Position position = Position.Center, float scale = 1.0f, OutputFormat format = OutputFormat.SameAsInput,
            CancellationToken cancellationToken = default(CancellationToken))
        {
            Check.Streams(input, output);
            return Scratch.RunAsync(input, output, format, ImageCall(watermarkPath, opacity, position, scale),
                cancellationToken);
        }

        /// <summary>The byte-array overload of <see cref="Image(byte[], string, float, Position,
        /// float, OutputFormat)"/>, asynchronously.</summary>
        /// <param name="input">The picture's bytes.</param>
        /// <param name="watermarkPath">The picture laid over it.</param>
        /// <param name="opacity">Above 0 up to 1 (above 1 acts as 1). Default 1.</param>
        /// <param name="position">Where the mark goes. Default centred.</param>
        /// <param name="scale">The watermark's size factor; 0 or 1 keep its own size. Default
        /// 1.</param>
        /// <param name="format">The format written. Default: the input's.</param>
        /// <param name="cancellationToken">Cancels the copies and a call not yet started.</param>
        /// <returns>The marked picture's bytes.</returns>
        /// <exception cref="ArgumentNullException">The input or the path is null.</exception>
        /// <exception cref="ArgumentException">An argument is refused.</exception>
        /// <exception cref="ImgWatermarkException">The library failed.</exception>
        /// <exception cref="IOException">The temporary files could not be written or
        /// read.</exception>
        /// <exception cref="OperationCanceledException">Cancelled.</exception>
        public static async Task<byte[]> ImageAsync(byte[] input, string watermarkPath, float opacity = 1.0f,
            Position position = Position.Center, float scale = 1.0f, OutputFormat format = OutputFormat.SameAsInput,
            CancellationToken cancellationToken = default(CancellationToken))
        {
            Check.NotNull(input, "input");
            using (var output = new MemoryStream())
            {
                await ImageAsync(new MemoryStream(input, false), output, watermarkPath, opacity, position, scale, format,
                    cancellationToken).ConfigureAwait(false);
                return output.ToArray();
            }
        }

        // Checks the image call's arguments now and returns the call on a
        // pair of paths.
        static Action<string, string> ImageCall(string watermarkPath, float opacity, Position position, float scale)
        {
            Check.Path(watermarkPath, "watermarkPath");
            Check.Opacity(opacity);
            Check.Scale(scale);
            return (inputPath, outputPath) => Image(inputPath, outputPath, watermarkPath, opacity, position, scale);
        }

        // ---------------------------------------------------------------
        // Batch

        /// <summary>Marks every .jpg, .jpeg, .png and .bmp file (any letter case) directly inside
        /// <paramref name="inputDir"/> with text in white, unturned, and writes each under its own
        /// name into <paramref name="outputDir"/>.</summary>
        /// <remarks>The library creates <paramref name="outputDir"/> when it is missing: that one
        /// folder, not its parents (into a missing parent every file fails with "failed to write
        /// image to ..."). A file that fails is only left out of the count:
        /// <see cref="BatchFiles"/> says which and why.</remarks>
        /// <param name="inputDir">The folder whose pictures are marked (not its
        /// subfolders).</param>
        /// <param name="outputDir">The folder written; may be the input folder.</param>
        /// <param name="text">Printable ASCII; '\n' starts a line.</param>
        /// <param name="fontSize">Line height in pixels; 0 or less means 32. Default 32.</param>
        /// <param name="opacity">Above 0 up to 1 (above 1 acts as 1). Default 1.</param>
        /// <param name="position">Where the mark goes. Default centred.</param>
        /// <param name="checkText">True (the default) refuses text the font cannot draw; false
        /// sends it unchanged as UTF-8.</param>
        /// <returns>The number of pictures written, at least 1.</returns>
        /// <exception cref="ArgumentNullException">A folder or the text is null.</exception>
        /// <exception cref="ArgumentException">The text, the opacity or a folder is
        /// refused.</exception>
        /// <exception cref="ImgWatermarkException">No picture was written: the input folder cannot
        /// be listed (<see cref="ImgWatermarkErrorKind.InputDirectory"/>), holds no picture
        /// (<see cref="ImgWatermarkErrorKind.NoImages"/>), or every file failed (the last one's
        /// message).</exception>
        public static int Batch(string inputDir, string outputDir, string text, int fontSize = 32,
            float opacity = 1.0f, Position position = Position.Center, bool checkText = true)
        {
            Check.Path(inputDir, "inputDir");
            Check.Path(outputDir, "outputDir");
            string sent = Check.Text(text, checkText);
            Check.Opacity(opacity);
            int written = Native.imgwatermark_batch(inputDir, outputDir, sent, fontSize, opacity, (int)position);
            if (written <= 0) throw new ImgWatermarkException(LastError());
            return written;
        }

        /// <summary>Marks every picture directly inside <paramref name="inputDir"/> into
        /// <paramref name="outputDir"/>; the text is checked.</summary>
        /// <remarks>The signature of the first release, kept for programs built against it.</remarks>
        /// <param name="inputDir">The folder read.</param>
        /// <param name="outputDir">The folder written.</param>
        /// <param name="text">Printable ASCII; '\n' starts a line.</param>
        /// <param name="fontSize">Line height in pixels; 0 or less means 32.</param>
        /// <param name="opacity">Above 0 up to 1.</param>
        /// <param name="position">Where the mark goes.</param>
        /// <returns>The number of pictures written, at least 1.</returns>
        /// <exception cref="ArgumentNullException">A folder or the text is null.</exception>
        /// <exception cref="ArgumentException">The text, the opacity or a folder is
        /// refused.</exception>
        /// <exception cref="ImgWatermarkException">No picture was written.</exception>
        [EditorBrowsable(EditorBrowsableState.Never)]
        public static int Batch(string inputDir, string outputDir, string text, int fontSize, float opacity,
            Position position)
        {
            return Batch(inputDir, outputDir, text, fontSize, opacity, position, true);
        }

        /// <summary><see cref="Batch(string, string, string, int, float, Position, bool)"/> on a
        /// thread-pool thread.</summary>
        /// <param name="inputDir">The folder whose pictures are marked.</param>
        /// <param name="outputDir">The folder written (created if missing: one level).</param>
        /// <param name="text">Printable ASCII; '\n' starts a line.</param>
        /// <param name="fontSize">Line height in pixels; 0 or less means 32. Default 32.</param>
        /// <param name="opacity">Above 0 up to 1 (above 1 acts as 1). Default 1.</param>
        /// <param name="position">Where the mark goes. Default centred.</param>
        /// <param name="checkText">True (the default) refuses text the font cannot draw.</param>
        /// <param name="cancellationToken">Cancels the batch if it has not started yet; use
        /// <see cref="BatchFilesAsync"/> to stop between files.</param>
        /// <returns>The number of pictures written, at least 1.</returns>
        /// <exception cref="ArgumentNullException">A folder or the text is null.</exception>
        /// <exception cref="ArgumentException">An argument is refused.</exception>
        /// <exception cref="ImgWatermarkException">No picture was written.</exception>
        /// <exception cref="OperationCanceledException">Cancelled before it started.</exception>
        public static Task<int> BatchAsync(string inputDir, string outputDir, string text, int fontSize = 32,
            float opacity = 1.0f, Position position = Position.Center, bool checkText = true,
            CancellationToken cancellationToken = default(CancellationToken))
        {
            return Task.Run(() => Batch(inputDir, outputDir, text, fontSize, opacity, position, checkText),
                cancellationToken);
        }

        /// <summary>Marks the pictures <see cref="Batch(string, string, string, int, float,
        /// Position, bool)"/> marks and returns every file's own result: its paths, whether it
        /// was written, and the library's message when it was not.</summary>
        /// <remarks>The files are those the library's batch takes: every entry directly inside
        /// <paramref name="inputDir"/> that is not a folder and whose name ends in .jpg, .jpeg,
        /// .png or .bmp (any letter case), in ordinal order of their names. Each is marked by the
        /// library's text call, one after the other, white and unturned, so each message is that
        /// file's own. <paramref name="outputDir"/> is created as <see cref="Batch(string, string,
        /// string, int, float, Position, bool)"/> creates it: that one folder, when its parent
        /// exists.</remarks>
        /// <param name="inputDir">The folder whose pictures are marked (not its
        /// subfolders).</param>
        /// <param name="outputDir">The folder written; may be the input folder.</param>
        /// <param name="text">Printable ASCII; '\n' starts a line.</param>
        /// <param name="fontSize">Line height in pixels; 0 or less means 32. Default 32.</param>
        /// <param name="opacity">Above 0 up to 1 (above 1 acts as 1). Default 1.</param>
        /// <param name="position">Where the mark goes. Default centred.</param>
        /// <param name="checkText">True (the default) refuses text the font cannot draw; false
        /// sends it unchanged as UTF-8.</param>
        /// <returns>A result for every file, in name order; empty when the folder holds no
        /// picture.</returns>
        /// <exception cref="ArgumentNullException">A folder or the text is null.</exception>
        /// <exception cref="ArgumentException">The text, the opacity or a folder is
        /// refused.</exception>
        /// <exception cref="ImgWatermarkException">The input folder cannot be listed: "batch: cannot
        /// open input directory: PATH" (<see cref="ImgWatermarkErrorKind.InputDirectory"/>).</exception>
        public static IReadOnlyList<BatchFileResult> BatchFiles(string inputDir, string outputDir, string text,
            int fontSize = 32, float opacity = 1.0f, Position position = Position.Center, bool checkText = true)
        {
            return RunBatchFiles(inputDir, outputDir, text, fontSize, opacity, position, checkText,
                CancellationToken.None);
        }

        /// <summary><see cref="BatchFiles"/> on a thread-pool thread, cancellable between
        /// files.</summary>
        /// <param name="inputDir">The folder whose pictures are marked.</param>
        /// <param name="outputDir">The folder written (created if missing: one level).</param>
        /// <param name="text">Printable ASCII; '\n' starts a line.</param>
        /// <param name="fontSize">Line height in pixels; 0 or less means 32. Default 32.</param>
        /// <param name="opacity">Above 0 up to 1 (above 1 acts as 1). Default 1.</param>
        /// <param name="position">Where the mark goes. Default centred.</param>
        /// <param name="checkText">True (the default) refuses text the font cannot draw.</param>
        /// <param name="cancellationToken">Stops the batch before its next file; the files done
        /// stay written.</param>
        /// <returns>A result for every file, in name order.</returns>
        /// <exception cref="ArgumentNullException">A folder or the text is null.</exception>
        /// <exception cref="ArgumentException">An argument is refused.</exception>
        /// <exception cref="ImgWatermarkException">The input folder cannot be listed.</exception>
        /// <exception cref="OperationCanceledException">Cancelled.</exception>
        public static Task<IReadOnlyList<BatchFileResult>> BatchFilesAsync(string inputDir, string outputDir,
            string text, int fontSize = 32, float opacity = 1.0f, Position position = Position.Center,
            bool checkText = true, CancellationToken cancellationToken = default(CancellationToken))
        {
            return Task.Run(() => RunBatchFiles(inputDir, outputDir, text, fontSize, opacity, position, checkText,
                cancellationToken), cancellationToken);
        }

        static IReadOnlyList<BatchFileResult> RunBatchFiles(string inputDir, string outputDir, string text,
            int fontSize, float opacity, Position position, bool checkText, CancellationToken cancellationToken)
        {
            Check.Path(inputDir, "inputDir");
            Check.Path(outputDir, "outputDir");
            string sent = Check.Text(text, checkText);
            Check.Opacity(opacity);
            CreateOneLevel(outputDir);
            var names = new List<string>();
            try
            {
                foreach (string entry in Directory.EnumerateFileSystemEntries(inputDir))
                    if (HasImageExtension(entry) && !Directory.Exists(entry)) names.Add(System.IO.Path.GetFileName(entry));
            }
            catch (Exception e) when (e is IOException || e is UnauthorizedAccessException || e is ArgumentException)
            {
                throw new ImgWatermarkException("batch: cannot open input directory: " + inputDir);
            }
            names.Sort(StringComparer.Ordinal);
            var results = new List<BatchFileResult>(names.Count);
            char separator = System.IO.Path.DirectorySeparatorChar;
            foreach (string name in names)
            {
                cancellationToken.ThrowIfCancellationRequested();
                string input = inputDir + separator + name, output = outputDir + separator + name;
                bool ok = Native.imgwatermark_text(input, output, sent, fontSize, opacity, 0.0f, (int)position,
                    255, 255, 255) == 1;
                results.Add(new BatchFileResult(input, output, ok, ok ? "" : LastError()));
            }
            return results;
        }

        // The library's name filter: the extension compared in ASCII letter case only.
        static bool HasImageExtension(string path)
        {
            foreach (string extension in new[] { ".jpg", ".jpeg", ".png", ".bmp" })
            {
                if (path.Length < extension.Length) continue;
                bool same = true;
                for (int i = 0; i < extension.Length && same; i++)
                {
                    char c = path[path.Length - extension.Length + i];
                    same = (c >= 'A' && c <= 'Z' ? (char)(c + 32) : c) == extension[i];
                }
                if (same) return true;
            }
            return false;
        }

        // As the library's batch does: the folder itself, not its parents; a
        // failure shows in each file's result.
        static void CreateOneLevel(string folder)
        {
            try
            {
                string full = System.IO.Path.GetFullPath(folder).TrimEnd(System.IO.Path.DirectorySeparatorChar,
                    System.IO.Path.AltDirectorySeparatorChar);
                string parent = System.IO.Path.GetDirectoryName(full);
                if (parent == null || Directory.Exists(parent)) Directory.CreateDirectory(full);
            }
            catch (Exception e) when (e is IOException || e is UnauthorizedAccessException || e is ArgumentException ||
                                      e is NotSupportedException)
            {
            }
        }
    }
}
